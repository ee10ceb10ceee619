// The scenes of the README's pictures of the uninstaller's boxes, each in a
// prefix of its own (scripts/screenshots.py starts one per picture set
// through cmake/wine-run.sh, which also gives the prefix its X display):
//
//   screenshot_scenes SCENE
//
//   client-running  the client runs from its install folder; No to the box
//   confirm         Yes to the question, OK to the result
//   not-all-found   the user's Start menu folder cannot be located; Yes, OK
//
// Each scene is a client installation seeded by the test library, with the
// real uninstaller started from its install folder as a user starts it.
// Each box it shows is brought to the front and held: this program prints
//   box X Y WIDTH HEIGHT: TEXT
// and answers the box only after a line on standard input, so that whoever
// started it can take the picture.  Exit code 0 when the run ended with
// every planned answer given, 1 otherwise, 2 for an unknown scene.
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/client_installation.h"
#include "common/missing_shell_folder.h"
#include "common/paths.h"
#include "common/uninstaller_driver.h"
#include "support/text/text.h"
#include "support/win/win.h"

namespace kivo_test {
namespace {

// Long enough for every picture of a scene to be taken and checked.
constexpr DWORD kRunTimeoutMs = 180000;
constexpr wchar_t kMissingProgramsFolder[] = L"C:\\no such folder\\Programs";

struct Scene {
  const char* name;
  bool client_running;
  bool programs_folder_missing;
  std::vector<int> answers;
};

const Scene kScenes[] = {
    {"client-running", true, false, {IDNO}},
    {"confirm", false, false, {IDYES, IDOK}},
    {"not-all-found", false, true, {IDYES, IDOK}},
};

void Print(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

// Without a window manager on the X server the box never gets the input
// focus, and Wine would draw its caption as inactive.
void BringToFront(HWND box) {
  ::SetForegroundWindow(box);
  ::SendMessageW(box, WM_NCACTIVATE, TRUE, 0);
  ::RedrawWindow(box, nullptr, nullptr, RDW_INVALIDATE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
}

void HoldForPicture(const Dialog& dialog) {
  BringToFront(dialog.window);
  RECT rect = {};
  ::GetWindowRect(dialog.window, &rect);
  Print("box " + std::to_string(rect.left) + " " + std::to_string(rect.top) + " " +
        std::to_string(rect.right - rect.left) + " " + std::to_string(rect.bottom - rect.top) + ": " +
        Utf16ToUtf8(dialog.text) + "\n");
  char line[16];
  std::fgets(line, sizeof line, stdin);
}

bool Play(const Scene& scene) {
  ClientInstallation install(InstallFolder::kProgramFiles);
  if (!install.ready()) {
    Print("screenshot_scenes: " + Utf16ToUtf8(install.error()) + "\n");
    return false;
  }
  if (scene.client_running && !install.StartClient(install.install_dir())) {
    Print("screenshot_scenes: the client did not start\n");
    return false;
  }
  std::unique_ptr<ScopedMissingShellFolder> missing;
  if (scene.programs_folder_missing) {
    missing = std::make_unique<ScopedMissingShellFolder>(L"Programs", kMissingProgramsFolder);
  }
  RunOptions options;
  options.exe = install.PlaceUninstaller(install.install_dir());
  options.cwd = install.bin_dir();
  options.answers = Answers(scene.answers);
  options.on_dialog = HoldForPicture;
  options.timeout_ms = kRunTimeoutMs;
  const RunResult run = RunUninstaller(options);
  if (!run.started || run.timed_out) {
    Print("screenshot_scenes: the uninstaller " + std::string(run.started ? "did not end" : "did not start") + "\n");
    return false;
  }
  if (run.dialogs.size() != scene.answers.size()) {
    Print("screenshot_scenes: " + std::to_string(run.dialogs.size()) + " boxes showed, " +
          std::to_string(scene.answers.size()) + " planned\n" + run.DescribeDialogs());
    return false;
  }
  return true;
}

}  // namespace
}  // namespace kivo_test

int main(int argc, char** argv) {
  _setmode(_fileno(stdout), _O_BINARY);
  if (argc != 2) return 2;
  for (const kivo_test::Scene& scene : kivo_test::kScenes) {
    if (std::strcmp(argv[1], scene.name) == 0) return kivo_test::Play(scene) ? 0 : 1;
  }
  return 2;
}
