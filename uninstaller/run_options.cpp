#include "uninstaller/run_options.h"

#include <cstring>

#include "uninstaller/log_option.h"

namespace kivo {
namespace {

// The options are looked for outside the -log= value, which is a path.
bool HasOption(const char* arguments, const char* option) {
  return arguments != nullptr && std::strstr(WithoutLogValue(arguments).c_str(), option) != nullptr;
}

}  // namespace

bool HasNoConfirmOption(const char* arguments) { return HasOption(arguments, kNoConfirmOption); }

bool HasWaitOption(const char* arguments) { return HasOption(arguments, kWaitOption); }

bool HasStopClientOption(const char* arguments) { return HasOption(arguments, kStopClientOption); }

RunOptions ReadRunOptions(const char* arguments) {
  RunOptions options;
  options.confirm = !HasNoConfirmOption(arguments);
  options.wait = HasWaitOption(arguments);
  options.stop_client = HasStopClientOption(arguments);
  return options;
}

}  // namespace kivo
