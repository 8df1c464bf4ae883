/*
 * Builds job kinds whose code sits in a separately opened module: Prepare finds the named export
 * before a worker runs the job, and Run calls it through a pointer both lambdas share.
 */
#include "decodehost/codecjobs.h"

#include <string>

#include "platform/plugin.h"
#include "platform/sysinfo.h"

namespace {

using TRunner = TJobEnd (*)(const TWorkerJob&, TJobLimits&);

// The module, opened once in the server (the workers forked after have it).
const TPluginLibrary* CodecModule(std::string& error) {
  static TPluginLibrary module;
  static bool opened = false, tried = false;
  // A failed open is not tried again: later calls return null, with the general text below unless
  // error already holds one.
  if (!tried) {
    tried = true;
    const std::string folder = SysProgramFolder();
    opened = !folder.empty() && module.Open(folder + "mvndecodecodecs.so");
    if (!opened) error = "the decoder host's codec module cannot be opened: " + module.Error();
  }
  if (!opened && error.empty()) error = "the decoder host's codec module cannot be opened";
  return opened ? &module : nullptr;
}

}  // namespace

// The lambdas keep runner as a bare pointer, so the string must outlive the kind, as a literal
// does.
THostJobKind CodecJobKind(const char* runner) {
  // Resolved by Prepare in the server, called in the worker.
  auto resolved = std::make_shared<TRunner>(nullptr);
  THostJobKind kind;
  kind.Prepare = [resolved, runner](const childproto::TJobRequest&, bool& loaded, std::string& error) {
    if (*resolved) return true;
    const TPluginLibrary* module = CodecModule(error);
    if (!module) return false;
    *resolved = reinterpret_cast<TRunner>(module->Symbol(runner));
    if (!*resolved) {
      error = std::string("the decoder host's codec module lacks ") + runner;
      return false;
    }
    // Set on this kind's first look-up, even when another kind had already opened the module.
    loaded = true;
    return true;
  };
  kind.Run = [resolved](const TWorkerJob& job, TJobLimits& limits) {
    if (*resolved) return (*resolved)(job, limits);
    TJobEnd none;
    none.Outcome.Text = "the decoder host's codec module is not loaded";
    return none;
  };
  return kind;
}
