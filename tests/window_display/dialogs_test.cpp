// The native file dialogs, answered the way a person would: the dialog opens
// with its title, filters and proposed name; choosing a file answers its path,
// cancelling answers nothing.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>
#include <unistd.h>

#include <gtk/gtk.h>

#include "app/shell/shell.h"

namespace lr {
namespace {

namespace fs = std::filesystem;

// Walks GTK's toplevel windows and answers the visible file chooser dialog, or null while none is
// shown. If several match, the last in the list wins.
GtkWidget* open_dialog() {
  GList* windows = gtk_window_list_toplevels();
  GtkWidget* found = nullptr;
  for (GList* w = windows; w; w = w->next)
    if (GTK_IS_FILE_CHOOSER_DIALOG(w->data) && gtk_widget_get_visible(GTK_WIDGET(w->data))) found = GTK_WIDGET(w->data);
  // Frees only the list cells; the widgets in it are still owned by GTK.
  g_list_free(windows);
  return found;
}

// Runs ask on a worker while the window's loop runs; answer sees the dialog.
template <class Result>
Result with_dialog(Shell& shell, std::function<Result()> ask, std::function<void(GtkWidget*)> answer) {
  std::promise<Result> result;
  // The ask blocks until the dialog is answered, and the dialog needs the main loop, so it cannot
  // run on this thread. The result is stored before the exit is requested, so it is there when
  // run() returns.
  std::thread worker([&] {
    result.set_value(ask());
    shell.request_exit();
  });
  // A GLib callback is a plain function pointer and cannot capture, so the answer travels through
  // the data pointer. This object stays on the stack while the loop runs.
  struct Poll {
    std::function<void(GtkWidget*)> answer;
  } poll{std::move(answer)};
  // Looks every 20 ms until the dialog is visible, then answers once and removes itself, so that a
  // second tick cannot answer twice.
  g_timeout_add(
      20,
      [](gpointer p) -> gboolean {
        GtkWidget* dialog = open_dialog();
        if (!dialog) return G_SOURCE_CONTINUE;
        static_cast<Poll*>(p)->answer(dialog);
        return G_SOURCE_REMOVE;
      },
      &poll);
  shell.run();
  worker.join();
  // The worker has been joined, so the value is already set and get() does not wait.
  return result.get_future().get();
}

class Dialogs : public ::testing::Test {
 protected:
  // Without portals GTK builds the dialog inside this process, where open_dialog can find it among
  // the toplevels.
  static void SetUpTestSuite() {
    ::setenv("GTK_USE_PORTAL", "0", 1);
    // The process id keeps test runs going on at the same time out of each other's directory.
    home_ = fs::temp_directory_path() / ("lr-dialogs-" + std::to_string(::getpid()));
    fs::create_directories(home_);
  }
  static void TearDownTestSuite() {
    // The web process may still be writing its storage while it ends: remove until nothing is left.
    std::error_code ec;
    // remove_all answers the largest uintmax_t on an error; that, or a directory that exists
    // again, means another round after 20 ms. After 60 seconds the loop gives up.
    for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
         fs::remove_all(home_, ec) == static_cast<std::uintmax_t>(-1) || fs::exists(home_);) {
      if (std::chrono::steady_clock::now() > end) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  std::unique_ptr<Shell> make_shell() {
    ShellConfig config;
    config.window = {"Test", 800, 600, 400, 300};
    config.data_dir = home_ / "data";
    config.cache_dir = home_ / "cache";
    auto shell = Shell::create(std::move(config));
    // ASSERT macros cannot be used in a function that returns a value, so the failure is recorded
    // here and the tests stop on the null pointer.
    if (!shell) ADD_FAILURE() << shell.error();
    return shell ? std::move(*shell) : nullptr;
  }

  static inline fs::path home_;
};

TEST_F(Dialogs, SaveDialogProposesTheNameAndAnswersTheChosenPath) {
  auto shell = make_shell();
  ASSERT_TRUE(shell);
  const fs::path target = home_ / "Rechnung R-1.pdf";
  std::string title, proposed;
  int filters = 0;
  auto path = with_dialog<std::optional<std::string>>(
      *shell,
      [&] {
        return shell->pick_save_path({"Rechnung als PDF speichern", "Rechnung R-1.pdf", {{"PDF-Dokument", {"pdf"}}}});
      },
      [&](GtkWidget* dialog) {
        title = gtk_window_get_title(GTK_WINDOW(dialog));
        char* name = gtk_file_chooser_get_current_name(GTK_FILE_CHOOSER(dialog));
        proposed = name ? name : "";
        // The chooser hands out a newly allocated name, which the caller frees.
        g_free(name);
        GSList* list = gtk_file_chooser_list_filters(GTK_FILE_CHOOSER(dialog));
        filters = static_cast<int>(g_slist_length(list));
        g_slist_free(list);
        // The dialog then answers this folder joined with the untouched proposed name, which is
        // the expected target.
        gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), home_.c_str());
        // As a person would: once the folder is shown, press "Speichern".
        g_timeout_add(
            300,
            [](gpointer d) -> gboolean {
              gtk_dialog_response(GTK_DIALOG(d), GTK_RESPONSE_ACCEPT);
              return G_SOURCE_REMOVE;
            },
            dialog);
      });
  EXPECT_EQ(title, "Rechnung als PDF speichern");
  EXPECT_EQ(proposed, "Rechnung R-1.pdf");
  EXPECT_EQ(filters, 1);
  ASSERT_TRUE(path);
  EXPECT_EQ(fs::path(*path), target);
}

TEST_F(Dialogs, OpenDialogAnswersNothingWhenCancelled) {
  auto shell = make_shell();
  ASSERT_TRUE(shell);
  bool multiple = false;
  auto paths = with_dialog<std::vector<std::string>>(
      *shell,
      [&] {
        return shell->pick_files({"Rechnungen öffnen", {{"Rechnungen", {"xml", "pdf"}}}, true});
      },
      [&](GtkWidget* dialog) {
        multiple = gtk_file_chooser_get_select_multiple(GTK_FILE_CHOOSER(dialog));
        // Nothing has to be loaded or selected for a cancel, so it is sent at once, without the
        // delay of the save test.
        gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
      });
  EXPECT_TRUE(multiple);
  EXPECT_TRUE(paths.empty());
}

}  // namespace
}  // namespace lr
