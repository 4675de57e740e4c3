// The check, report, open and defect-mail routes of the local interface.
#include <chrono>
#include <thread>

#include "app/api/check.h"
#include "app/api/report.h"
#include "app/prefs/consent.h"
#include "app/server/road.h"
#include "core/lib/text.h"
#include "core/sys/files.h"
#include "core/lib/base64.h"
#include "core/xml/decode.h"

namespace lr {

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

constexpr std::string_view kUnreadable = "Der Inhalt der Anfrage konnte nicht gelesen werden.";
constexpr std::string_view kNoFile = "Keine Datei übergeben.";
constexpr std::string_view kNoExistingFile = "Bitte vorhandene Dateien als {\"paths\": [...]} übergeben.";

ApiError input_error(std::string message) { return {ApiErrorKind::Input, std::move(message)}; }

std::string too_many_inputs() { return "Höchstens " + std::to_string(kMaxCheckInputs) + " Dateien je Anfrage."; }

bool option_set(const QueryPairs& query, std::string_view key) {
  const auto v = query_param(query, key);
  return v && (*v == "1" || *v == "true");
}

// Gives the place among the running checks back on every way out, before
// the answer leaves.
class Admission {
 public:
  explicit Admission(ApiState& state) : state_(state) {}
  Admission(const Admission&) = delete;
  Admission& operator=(const Admission&) = delete;
  ~Admission() { state_.release_admission(); }

 private:
  ApiState& state_;
};

// Asked before the body is read.
std::optional<ApiResponse> refuse_without_terms() {
  if (!terms_accepted()) return error_response(ApiErrorKind::Terms);
  return std::nullopt;
}

// The one point where a check takes its place among the running ones: once
// its body is in, so a client still sending holds no place. Given back by
// the Admission when the work ends.
std::optional<ApiResponse> take_check_slot(ApiState& state) {
  if (!state.try_admit()) return busy_response();
  return std::nullopt;
}

// The first path of the request that cannot be used as given.
std::optional<std::string> refused_path(const std::vector<std::string>& paths) {
  for (const std::string& p : paths)
    if (auto why = path_refusal(p)) return why;
  return std::nullopt;
}

// Text entries of body.paths when that is an array.
std::vector<std::string> text_paths(const json& body) {
  std::vector<std::string> out;
  if (!body.is_object()) return out;
  const auto it = body.find("paths");
  if (it == body.end() || !it->is_array()) return out;
  for (const json& p : *it)
    if (p.is_string()) out.push_back(p.get<std::string>());
  return out;
}

Expected<json, std::string> parse_json_body(std::string_view body) {
  try {
    return json::parse(body);
  } catch (const json::exception& e) {
    return Unexpected<std::string>{"Ungültiges JSON: " + std::string(e.what())};
  }
}

// The request folder and everything in it go when the request ends, on
// every road out of it.
class RequestFolder {
 public:
  RequestFolder() {
    const auto base = private_temp_dir();
    if (!base) {
      error_ = base.error();
      return;
    }
    const fs::path root = upload_root();
    if (!ensure_private_dir(root)) {
      error_ = "Der Ordner " + display_path(root) + " ist nicht privat oder konnte nicht angelegt werden.";
      return;
    }
    const fs::path dir = root / random_hex(8);
    // A fresh name: a folder that exists already was not made by this request.
    if (const std::error_code made = create_owner_dir(dir, false)) {
      error_ = display_path(dir) + ": " + os_error_text(made);
      return;
    }
    dir_ = dir;
  }
  RequestFolder(const RequestFolder&) = delete;
  RequestFolder& operator=(const RequestFolder&) = delete;
  ~RequestFolder() {
    if (dir_.empty()) return;
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // The stored file, or why it could not be stored.
  Expected<fs::path> store(std::size_t index, const Upload& upload) const {
    if (dir_.empty()) return fail(error_);
    const fs::path folder = dir_ / std::to_string(index);
    if (const std::error_code made = create_owner_dir(folder, false)) return fail(os_error_text(made));
    const fs::path file = folder / sanitize_file_name(upload.name);
    const auto written = write_new_file(file, upload.content);
    if (!written) return fail(os_error_text(written.error()));
    return file;
  }

 private:
  fs::path dir_;
  std::string error_;
};

// The reasons end in a full stop of their own or in none.
std::string as_sentence(std::string reason) {
  if (!reason.ends_with('.')) reason += '.';
  return reason;
}

// The caller sees stored file names, never the private folders.
void hide_upload_paths(CheckResponse& response) {
  for (Result& r : response.results)
    for (FileEntry& f : r.files) f.path.reset();
  for (OpenError& e : response.errors) e.path = file_name_text(fs::path(e.path));
}

}  // namespace

std::optional<std::string> path_refusal(std::string_view path) {
  // The system would read a path only up to the NUL: another file than named.
  if (path.find('\0') != std::string_view::npos) return "Ein Pfad enthält ein NUL-Zeichen und wird nicht geöffnet.";
  if (path.size() > kMaxPathBytes)
    return "Ein Pfad ist länger als " + std::to_string(kMaxPathBytes) + " Bytes und wird nicht geöffnet.";
  return std::nullopt;
}

ApiResponse busy_response() { return error_response(ApiErrorKind::Busy); }

fs::path upload_root() { return private_temp_path() / "lorva-rudizodod-api"; }

CheckResponse check_uploaded_files(std::vector<Upload> uploads, bool full, bool xml) {
  std::vector<OpenError> store_errors;
  CheckResponse response;
  {
    const RequestFolder folder;
    std::vector<fs::path> paths;
    for (std::size_t i = 0; i < uploads.size(); ++i) {
      auto stored = folder.store(i, uploads[i]);
      // The content now lies on disk; keep only one copy in memory.
      uploads[i].content = std::string();
      if (stored) paths.push_back(std::move(*stored));
      else
        store_errors.push_back({sanitize_file_name(uploads[i].name),
                                "Die Datei konnte nicht zwischengespeichert werden: " + as_sentence(stored.error())});
    }
    response = check_paths(paths, full, xml);
  }
  hide_upload_paths(response);
  if (!store_errors.empty()) {
    for (OpenError& e : response.errors) store_errors.push_back(std::move(e));
    response.errors = std::move(store_errors);
  }
  return response;
}

json upload_answer_json(const CheckResponse& response) {
  json out = to_json(response);
  // A Result carries no mail path; an upload answer names it null.
  for (json& r : out["results"])
    if (auto email = r.find("email"); email != r.end() && email->is_object()) (*email)["path"] = nullptr;
  return out;
}

Expected<CheckResponse, ApiError> check_json_request(std::string_view body, bool full, bool xml, bool* uploaded) {
  auto parsed = parse_json_body(body);
  if (!parsed) return Unexpected<ApiError>{input_error(parsed.error())};
  const json& request = *parsed;

  const std::vector<std::string> paths = text_paths(request);
  std::vector<Upload> uploads;
  if (request.is_object())
    if (const auto files = request.find("files"); files != request.end() && files->is_array())
      for (const json& entry : *files) {
        Upload up{std::string(kDefaultUploadName), {}};
        std::string_view content;
        if (entry.is_object()) {
          if (const auto n = entry.find("name"); n != entry.end() && n->is_string()) up.name = n->get<std::string>();
          if (const auto c = entry.find("contentBase64"); c != entry.end() && c->is_string())
            content = c->get_ref<const std::string&>();
        }
        auto bytes = decode_base64_strict(trim_ws(content));
        if (!bytes) return Unexpected<ApiError>{input_error(up.name + ": contentBase64 ist kein gültiges Base64.")};
        up.content = std::move(*bytes);
        uploads.push_back(std::move(up));
      }

  const std::size_t n = paths.size() + uploads.size();
  if (n == 0) return Unexpected<ApiError>{input_error("Bitte \"paths\" oder \"files\" angeben.")};
  if (n > kMaxCheckInputs) return Unexpected<ApiError>{input_error(too_many_inputs())};
  if (!paths.empty() && !uploads.empty())
    return Unexpected<ApiError>{input_error("Bitte entweder \"paths\" oder \"files\" verwenden, nicht beides.")};
  if (auto why = refused_path(paths)) return Unexpected<ApiError>{input_error(std::move(*why))};
  if (uploaded) *uploaded = !uploads.empty();
  if (!uploads.empty()) return check_uploaded_files(std::move(uploads), full, xml);
  return check_paths(std::vector<fs::path>(paths.begin(), paths.end()), full, xml);
}

ApiPlan plan_check(ApiState& state, const ApiRequest& request, std::string_view query, bool always_text) {
  if (auto refused = refuse_without_terms()) return {std::move(*refused), 0, {}};

  const QueryPairs params = parse_query(query);
  const bool full = option_set(params, "full");
  const bool xml = option_set(params, "xml");
  const auto format = query_param(params, "format");
  const bool text = always_text || (format && *format == "text");
  const auto type = find_header(request.headers, "Content-Type");
  const std::string content_type = ascii_lower(type ? *type : std::string_view());
  const auto header_name = find_header(request.headers, "X-Filename");
  std::optional<std::string> file_name;
  if (header_name) file_name = percent_decode(*header_name);

  auto work = [&state, full, xml, text, content_type, file_name](BodyRead body) -> ApiResponse {
    if (body.state == BodyRead::State::TooLarge) return error_response(ApiErrorKind::BodyTooLarge);
    // A body that broke off or is malformed is no size problem.
    if (body.state == BodyRead::State::Failed) return error_response(ApiErrorKind::Input, kUnreadable);
    if (auto busy = take_check_slot(state)) return std::move(*busy);
    std::optional<Admission> admission(std::in_place, state);

    CheckResponse response;
    bool uploaded = false;
    if (content_type.size() >= 16 && content_type.starts_with("application/json")) {
      auto checked = check_json_request(body.bytes, full, xml, &uploaded);
      if (!checked) {
        admission.reset();
        return error_response(checked.error().kind, checked.error().message);
      }
      response = std::move(*checked);
    } else if (!body.bytes.empty()) {
      std::vector<Upload> uploads;
      uploads.push_back({file_name ? *file_name : std::string(kDefaultUploadName), std::move(body.bytes)});
      response = check_uploaded_files(std::move(uploads), full, xml);
      uploaded = true;
    } else {
      return error_response(ApiErrorKind::Input, kNoFile);
    }
    admission.reset();
    if (text) return {200, std::string(kTextType), response_to_text(response)};
    return json_response(200, uploaded ? upload_answer_json(response) : to_json(response));
  };
  return {std::nullopt, kMaxCheckBodyBytes, std::move(work)};
}

ApiPlan plan_open(const OpenFiles& open_files) {
  auto work = [open_files](const BodyRead& body) -> ApiResponse {
    // Cut, broken, not UTF-8 or not JSON: simply no paths.
    json parsed;
    if (xml::utf8_lossy(body.bytes) == body.bytes) parsed = json::parse(body.bytes, nullptr, false);
    std::vector<std::string> kept;
    for (std::string& p : text_paths(parsed)) {
      if (path_refusal(p)) continue;
      std::error_code ec;
      if (fs::is_regular_file(fs::path(p), ec)) kept.push_back(std::move(p));
    }
    if (kept.empty()) return error_response(ApiErrorKind::Input, kNoExistingFile);
    // Without a window nothing could show them: no claim that they opened.
    if (!open_files) return error_response(ApiErrorKind::UiNotReady);
    open_files(kept);
    return json_response(200, {{"opened", kept}});
  };
  return {std::nullopt, kMaxSmallBodyBytes, std::move(work)};
}

namespace {

// Whether a text entry of "select" names this document: the path or the
// SHA-256 of its PDF or XML part, as a check answer lists them under files.
// Unlike a position, this key does not move when another file fails to load.
bool document_has_key(const Document& doc, std::string_view key) {
  auto matches = [key](const FileInfo& f) {
    return (f.path && f.path->string() == key) || (!f.sha256.empty() && ascii_lower(key) == f.sha256);
  };
  return (doc.pdf && matches(doc.pdf->file_info)) || (doc.xml && matches(doc.xml->file_info));
}

// The chosen documents' positions: "select" entries are positions among the
// loaded documents or keys of a document; without "select", all in load order.
std::vector<std::size_t> choose_documents(const json& req, const std::vector<Document>& docs) {
  std::vector<std::size_t> chosen;
  const auto select = req.find("select");
  if (select == req.end() || !select->is_array()) {
    for (std::size_t i = 0; i < docs.size(); ++i) chosen.push_back(i);
    return chosen;
  }
  for (const json& s : *select) {
    if (s.is_string()) {
      const std::string& key = s.get_ref<const std::string&>();
      for (std::size_t i = 0; i < docs.size(); ++i)
        if (document_has_key(docs[i], key)) {
          chosen.push_back(i);
          break;
        }
      continue;
    }
    if (!s.is_number_integer() && !s.is_number_unsigned()) continue;
    if (s.is_number_integer() && s.get<std::int64_t>() < 0) continue;
    const auto i = s.get<std::uint64_t>();
    if (i < docs.size()) chosen.push_back(static_cast<std::size_t>(i));
  }
  return chosen;
}

ApiResponse defect_mail_with_body(ApiState& state, const BodyRead& body) {
  if (auto busy = take_check_slot(state)) return std::move(*busy);
  // The place among the running checks covers loading and checking only; it
  // is given back before the wait for the front end.
  std::optional<Admission> admission(std::in_place, state);

  auto parsed = parse_json_body(body.bytes);
  if (!parsed) return error_response(ApiErrorKind::Input, parsed.error());
  const json& req = *parsed;
  const std::vector<std::string> paths = text_paths(req);
  if (paths.empty() || paths.size() > kMaxCheckInputs)
    return error_response(ApiErrorKind::Input,
                          "Bitte 1 bis " + std::to_string(kMaxCheckInputs) + " Dateien als \"paths\" angeben.");
  if (auto why = refused_path(paths)) return error_response(ApiErrorKind::Input, *why);

  json views = json::array();
  {
    LoadOutcome loaded = load_documents(api_doc_counter(), std::vector<fs::path>(paths.begin(), paths.end()));
    const std::vector<std::size_t> chosen = choose_documents(req, loaded.documents);
    if (chosen.empty())
      return error_response(ApiErrorKind::Input,
                            "Keine der angegebenen Dateien konnte gelesen oder ausgewählt werden.");
    for (std::size_t i : chosen) {
      json view = to_json(document_view(loaded.documents[i]));
      if (auto x = view.find("xml"); x != view.end() && x->is_object()) x->erase("text");
      views.push_back(std::move(view));
    }
  }
  admission.reset();

  const auto compose = state.compose_mail();
  if (!compose) return error_response(ApiErrorKind::UiNotReady);
  if (!state.uiReady.wait_for(state.mailWaits.ready)) return error_response(ApiErrorKind::UiNotReady);

  const std::uint64_t id = state.nextMailId.fetch_add(1);
  std::promise<json> reply_promise;
  std::future<json> reply = reply_promise.get_future();
  {
    std::lock_guard lock(state.pendingMailsMutex);
    state.pendingMails.emplace_back(id, std::move(reply_promise));
  }
  const auto lang = req.find("lang");
  (*compose)({{"id", id}, {"views", std::move(views)}, {"lang", lang == req.end() ? json(nullptr) : *lang}});
  if (reply.wait_for(state.mailWaits.reply) != std::future_status::ready) {
    std::lock_guard lock(state.pendingMailsMutex);
    std::erase_if(state.pendingMails, [id](const auto& entry) { return entry.first == id; });
    return error_response(ApiErrorKind::UiTimeout);
  }
  const json answer = reply.get();
  auto member = [&](const char* key) {
    if (!answer.is_object()) return json(nullptr);
    const auto it = answer.find(key);
    return it == answer.end() ? json(nullptr) : *it;
  };
  if (const json err = member("error"); err.is_string())
    return error_response(ApiErrorKind::Compose, err.get<std::string>());
  const json empty = member("empty");
  return json_response(200, {{"apiVersion", kApiVersion},
                             {"body", member("body")},
                             {"empty", empty.is_boolean() && empty.get<bool>()},
                             {"files", member("files")},
                             {"lang", member("lang")},
                             {"subject", member("subject")}});
}

}  // namespace

ApiPlan plan_defect_mail(ApiState& state) {
  if (auto refused = refuse_without_terms()) return {std::move(*refused), 0, {}};
  return {std::nullopt, kMaxSmallBodyBytes,
          [&state](const BodyRead& body) { return defect_mail_with_body(state, body); }};
}

bool deliver_composed_mail(ApiState& state, std::uint64_t id, json reply) {
  std::optional<std::promise<json>> target;
  {
    std::lock_guard lock(state.pendingMailsMutex);
    for (auto it = state.pendingMails.begin(); it != state.pendingMails.end(); ++it)
      if (it->first == id) {
        target = std::move(it->second);
        state.pendingMails.erase(it);
        break;
      }
  }
  if (!target) return false;
  target->set_value(std::move(reply));
  return true;
}

}  // namespace lr
