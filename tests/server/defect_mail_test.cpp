// The defect-mail exchange of the local interface against a stand-in front
// end: one that answers, one that never does, one that reports an error.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/prefs/config.h"
#include "app/server/road.h"
#include "tests/support/support.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using namespace lr;
using namespace std::chrono_literals;

const fs::path kInvoice = lr::test::corpus("en16931/cii/examples/CII_example1.xml");

// Gives each test its own ApiState and a configuration folder in a temporary directory, so request
// ids and waiting mails start afresh.
class DefectMail : public ::testing::Test {
 protected:
  // The environment has to be set before config_dir() is called, or the terms file would not land
  // in the temporary folder.
  void SetUp() override {
    fs::create_directories(root_ / "xdg");
    ::setenv("XDG_CONFIG_HOME", (root_ / "xdg").c_str(), 1);
    ::unsetenv("APPDATA");
    std::ofstream(config_dir() / "terms.json") << R"({"version":"2026-11-04"})";
    // The first value limits the wait for the front end to become ready, the second the wait for
    // its reply.
    state_.mailWaits = {50ms, 300ms};
  }
  // Destroying a jthread joins it, so no reply thread is left that could still use the state.
  void TearDown() override { replies_.clear(); }

  // Runs the request on the calling thread and returns once it is answered or has timed out. Host
  // and token are valid, and no window is passed.
  ApiResponse post(const json& body) {
    ApiRequest r;
    r.method = "POST";
    r.target = "/api/v1/defect-mail";
    r.headers = {{"Host", "127.0.0.1:" + std::to_string(state_.port())}, {"X-Api-Token", state_.token()}};
    const std::string bytes = body.dump();
    r.read_body = [bytes](std::size_t) { return BodyRead{BodyRead::State::Complete, bytes}; };
    return handle_api_request(state_, r, {});
  }

  // A front end that answers every request on its own thread with reply(request).
  void answering_front_end(std::function<json(const json&)> reply) {
    state_.uiReady = true;
    state_.set_compose_mail([this, reply](const json& request) {
      // Runs while the request is being handled, so what is recorded here can be read once post()
      // has returned.
      seen_.push_back(request);
      // Read at the moment the request is handed over, to show that composing does not occupy a
      // place among the running checks.
      slots_while_waiting_ = state_.inFlight.load();
      const std::uint64_t id = request.at("id").get<std::uint64_t>();
      // reply(request) is called in the capture list, thus before the new thread starts. A reply
      // function may therefore read variables of the test without sharing them with that thread.
      replies_.emplace_back([this, id, answer = reply(request)] {
        // Gives the request time to start waiting before the reply arrives.
        std::this_thread::sleep_for(20ms);
        deliver_composed_mail(state_, id, answer);
      });
    });
  }

  // Copies share their content and so their digest; just path and name tell them apart.
  // copy_file() throws if the target exists.
  fs::path copy_invoice(const std::string& name) {
    const fs::path p = root_ / name;
    fs::copy_file(kInvoice, p);
    return p;
  }

  // Must stand before root_, which is initialised from it.
  lr::test::TempFolder tmp_{"lr-mail"};
  const fs::path root_ = tmp_.dir();
  ApiState state_;
  std::vector<json> seen_;
  // Starts at a value no test expects, so a callback that never ran cannot pass for a free slot.
  std::atomic<std::uint64_t> slots_while_waiting_{99};
  std::vector<std::jthread> replies_;
};

json body_of(const ApiResponse& r) { return json::parse(r.body); }

TEST_F(DefectMail, ComposedReplyIsAnsweredAndTheCheckSlotIsFreeWhileWaiting) {
  answering_front_end([](const json& request) {
    // The reply leaves out empty and adds an unknown member. The answer must supply empty as
    // false, add apiVersion and drop the unknown one.
    return json{{"subject", "Fehlerhafte R-Udizodod 471102"},
                {"body", "Text"},
                {"lang", request.at("lang").is_null() ? json("de") : request.at("lang")},
                {"files", json::array({"CII_example1.xml"})},
                {"ignored", 1}};
  });
  const ApiResponse r = post({{"paths", {kInvoice.string()}}, {"lang", "sv"}});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(body_of(r), (json{{"apiVersion", "1.0"},
                              {"body", "Text"},
                              {"empty", false},
                              {"files", json::array({"CII_example1.xml"})},
                              {"lang", "sv"},
                              {"subject", "Fehlerhafte R-Udizodod 471102"}}));
  EXPECT_EQ(slots_while_waiting_, 0u) << "the check slot is held while the front end composes";
  ASSERT_EQ(seen_.size(), 1u);
  EXPECT_EQ(seen_[0]["id"], 1);
  EXPECT_EQ(seen_[0]["views"].size(), 1u);
  // The front end gets the view without the text of the XML.
  EXPECT_FALSE(seen_[0]["views"][0]["xml"].contains("text"));
  EXPECT_TRUE(state_.pendingMails.empty());
  EXPECT_EQ(state_.inFlight.load(), 0u);
}

TEST_F(DefectMail, EmptyErrorAndMissingMembers) {
  struct Case {
    json reply;
    int status;
    json expect;  // answer object, or the error code
  };
  // Missing members become null. Just a real true makes empty true, so "yes" gives false, while
  // the subject 5 is passed on unchecked. An error member counts even with an empty text, and a
  // reply that is no object is treated as one without members.
  const std::vector<Case> cases = {
      {{{"empty", true}},
       200,
       {{"apiVersion", "1.0"},
        {"body", nullptr},
        {"empty", true},
        {"files", nullptr},
        {"lang", nullptr},
        {"subject", nullptr}}},
      {{{"empty", "yes"}, {"subject", 5}},
       200,
       {{"apiVersion", "1.0"},
        {"body", nullptr},
        {"empty", false},
        {"files", nullptr},
        {"lang", nullptr},
        {"subject", 5}}},
      {{{"error", ""}}, 500, "compose"},
      {json::array(),
       200,
       {{"apiVersion", "1.0"},
        {"body", nullptr},
        {"empty", false},
        {"files", nullptr},
        {"lang", nullptr},
        {"subject", nullptr}}},
  };
  std::size_t at = 0;
  // at is captured by reference and moves on between two requests, when no callback is running.
  answering_front_end([&](const json&) { return cases[at].reply; });
  for (; at < cases.size(); ++at) {
    const ApiResponse r = post({{"paths", {kInvoice.string()}}});
    ASSERT_EQ(r.status, cases[at].status) << at << " " << r.body;
    if (cases[at].status == 200) EXPECT_EQ(body_of(r), cases[at].expect) << at;
    else EXPECT_EQ(body_of(r)["error"], cases[at].expect) << at;
  }
  // Ids start at 1 and rise by one per request, so the last equals the number of cases.
  EXPECT_EQ(seen_.back()["id"], cases.size());
}

TEST_F(DefectMail, FrontEndThatNeverAnswersTimesOut) {
  // With the front end ready the first wait does not apply, and the 300 ms for the reply are what
  // runs out.
  state_.uiReady = true;
  std::uint64_t id = 0;
  state_.set_compose_mail([&](const json& request) { id = request.at("id").get<std::uint64_t>(); });
  const auto start = std::chrono::steady_clock::now();
  const ApiResponse r = post({{"paths", {kInvoice.string()}}});
  EXPECT_EQ(r.status, 504);
  EXPECT_EQ(body_of(r)["error"], "ui");
  EXPECT_EQ(body_of(r)["message"], "Die Oberfläche des Programms hat nicht rechtzeitig geantwortet.");
  EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
  EXPECT_TRUE(state_.pendingMails.empty());
  // A late reply finds no request any more and is dropped.
  EXPECT_FALSE(deliver_composed_mail(state_, id, json{{"subject", "spät"}}));
  EXPECT_EQ(state_.inFlight.load(), 0u);
}

TEST_F(DefectMail, RepliesReachOnlyTheirOwnRequest) {
  std::promise<json> p1, p2;
  auto f1 = p1.get_future();
  auto f2 = p2.get_future();
  // The entries are added by hand, without a request, to test the matching by id alone. Replies
  // come in the reverse order, so taking the oldest entry would fail.
  state_.pendingMails.emplace_back(7, std::move(p1));
  state_.pendingMails.emplace_back(8, std::move(p2));
  // A reply for an id that no request waits for is dropped.
  EXPECT_FALSE(deliver_composed_mail(state_, 9, 1));
  EXPECT_EQ(state_.pendingMails.size(), 2u);
  EXPECT_TRUE(deliver_composed_mail(state_, 8, {{"subject", "acht"}}));
  // null is a valid reply and fulfils the promise. It also removes the entry, so the second
  // delivery to 7 finds nothing.
  EXPECT_TRUE(deliver_composed_mail(state_, 7, nullptr));
  EXPECT_FALSE(deliver_composed_mail(state_, 7, nullptr));
  // Checked before get(), which would block for good if the reply had not arrived.
  ASSERT_EQ(f2.wait_for(0s), std::future_status::ready);
  EXPECT_EQ(f2.get(), (json{{"subject", "acht"}}));
  ASSERT_EQ(f1.wait_for(0s), std::future_status::ready);
  EXPECT_TRUE(f1.get().is_null());
  EXPECT_TRUE(state_.pendingMails.empty());
}

TEST_F(DefectMail, WithoutAListeningFrontEnd) {
  // No sender stored: answered at once.
  ApiResponse r = post({{"paths", {kInvoice.string()}}});
  EXPECT_EQ(r.status, 503);
  EXPECT_EQ(body_of(r)["message"], "Die Oberfläche des Programms ist noch nicht bereit.");
  // A sender, but the front end never says it listens.
  bool called = false;
  state_.set_compose_mail([&](const json&) { called = true; });
  r = post({{"paths", {kInvoice.string()}}});
  EXPECT_EQ(r.status, 503);
  EXPECT_EQ(body_of(r)["error"], "ui");
  EXPECT_FALSE(called);
  // A request that never reaches the front end uses up no id.
  EXPECT_EQ(state_.nextMailId.load(), 1u);
  EXPECT_EQ(state_.inFlight.load(), 0u);
}

// The request waits for the front end to say it listens, and goes on as soon
// as it does, well within the limit.
TEST_F(DefectMail, FrontEndThatGetsReadyWhileTheRequestWaits) {
  // Far longer than the 30 s allowed below, so the test passes only if the request is woken and
  // not because a limit ran out.
  state_.mailWaits = {60s, 60s};
  // A second set_value() would throw, so the callback is expected to run once.
  std::promise<void> asked;
  state_.set_compose_mail([&](const json& request) {
    asked.set_value();
    replies_.emplace_back([this, id = request.at("id").get<std::uint64_t>()] {
      deliver_composed_mail(state_, id, json{{"subject", "Betreff"}});
    });
  });
  // Whether the request is already waiting when uiReady is set below is left open; both orders
  // must lead to an answer.
  auto answer = std::async(std::launch::async, [&] { return post({{"paths", {kInvoice.string()}}}); });
  state_.uiReady = true;
  ASSERT_EQ(answer.wait_for(30s), std::future_status::ready);
  const ApiResponse r = answer.get();
  EXPECT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(body_of(r)["subject"], "Betreff");
}

TEST_F(DefectMail, SelectByStableKeyIsNotMovedByAFailedLoad) {
  answering_front_end([](const json&) { return json{{"empty", true}}; });
  const fs::path a = copy_invoice("a.xml");
  const fs::path b = copy_invoice("b.xml");
  // Between the check and the mail a.xml goes away: position 1 now points
  // past the end, while b's path and digest still name it.
  fs::remove(a);
  const json paths = {a.string(), b.string()};
  // Positions count the files that could be loaded. With a.xml gone, b.xml is at 0 and 1 selects
  // nothing.
  EXPECT_EQ(post({{"paths", paths}, {"select", {1}}}).status, 400);

  ASSERT_EQ(post({{"paths", paths}, {"select", {b.string()}}}).status, 200);
  ASSERT_EQ(seen_.size(), 1u);
  EXPECT_EQ(seen_[0]["views"].size(), 1u);
  EXPECT_EQ(seen_[0]["views"][0]["xml"]["name"], "b.xml");

  // The digest of a check answer's files works too, in either letter case.
  const std::string digest = seen_[0]["views"][0]["xml"]["sha256"].get<std::string>();
  std::string upper = digest;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // All three entries name b.xml, by digest, by path and by position 0, and each gives a view of
  // its own: repeated selections are not merged.
  ASSERT_EQ(post({{"paths", paths}, {"select", {upper, b.string(), 0}}}).status, 200);
  ASSERT_EQ(seen_.size(), 2u);
  EXPECT_EQ(seen_[1]["views"].size(), 3u);

  // Unusable entries are skipped; nothing left is an input error.
  const ApiResponse r = post({{"paths", paths}, {"select", {-1, 1.5, "nicht-da", 7, true}}});
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(body_of(r)["message"], "Keine der angegebenen Dateien konnte gelesen oder ausgewählt werden.");
  // The refusal comes before the front end is asked, so no further request was seen.
  EXPECT_EQ(seen_.size(), 2u);
}

}  // namespace
