#include "display/windowstart.h"

#include <malloc.h>
#include <unistd.h>

#include <QFileInfo>
#include <QIcon>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/sysinfo.h"
#include "platform/windowsystem.h"

namespace {

// What Qt says while its application object is made: held back, since a
// platform that cannot connect first warns and then aborts.
struct THeldMessage {
  QtMsgType Type;
  std::string File, Function, Category;
  int Line;
  QString Text;
};

const TWindowProgram* gStartingProgram = nullptr;
std::vector<THeldMessage> gHeldMessages;

void HoldStartMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (type == QtFatalMsg) {
    // The messages held back tell why; this last one only lists the
    // platforms Qt has.
    const char* display = std::getenv("DISPLAY");
    std::string reason = "no display";
    for (const THeldMessage& m : gHeldMessages)
      if (m.Text.contains("could not connect to display") && display && *display)
        reason = std::string("no display answers at ") + display;
    if (reason == "no display" && !gHeldMessages.empty())
      reason = "the window system cannot be used (" + gHeldMessages.front().Text.toStdString() + ")";
    const std::string line = NoWindowLine(*gStartingProgram, reason);
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
    ::_exit(1);
  }
  gHeldMessages.push_back({type, context.file ? context.file : "", context.function ? context.function : "",
                           context.category ? context.category : "", context.line, text});
}

}  // namespace

std::string NoWindowLine(const TWindowProgram& program, const std::string& reason) {
  return std::string(program.Name) + ": cannot open a window: " + reason + program.Hint + "\n";
}

std::unique_ptr<QApplication> StartWindowApplication(int& argc, char** argv, const TWindowProgram& program) {
  if (const std::string reason = NoWindowSystemReason(argc, argv, std::getenv); !reason.empty()) {
    std::fputs(NoWindowLine(program, reason).c_str(), stderr);
    // Ended at once, as below: a thread of the start (the plug-ins'
    // registration) may still be running, and the static objects it uses
    // must not be destroyed under it.
    std::fflush(nullptr);
    ::_exit(1);
  }
  KeepScreenBuffersInHeap();
  gStartingProgram = &program;
  const QtMessageHandler previous = qInstallMessageHandler(HoldStartMessage);
  auto application = std::make_unique<QApplication>(argc, argv);
  qInstallMessageHandler(previous);
  gStartingProgram = nullptr;
  // What Qt said on a start that worked is passed on as it would have been.
  for (const THeldMessage& m : gHeldMessages) {
    const QMessageLogContext context(m.File.c_str(), m.Line, m.Function.c_str(), m.Category.c_str());
    qt_message_output(m.Type, context, m.Text);
  }
  gHeldMessages.clear();
  QGuiApplication::setDesktopFileName(program.DesktopId);
  const QIcon icon = ProgramIcon(program.DesktopId);
  if (!icon.isNull()) QApplication::setWindowIcon(icon);
  return application;
}

void KeepScreenBuffersInHeap() {
  // The thresholds the allocator itself reaches once a 32 MB block has been
  // freed (a 4K screen's 32-bit buffer is 33 MB), set before the first.
  ::mallopt(M_MMAP_THRESHOLD, 32 << 20);
  ::mallopt(M_TRIM_THRESHOLD, 64 << 20);
}

QIcon ProgramIcon(const std::string& desktopId) {
  QIcon icon;
  const QString stem = QString::fromStdString(SysDataFolder() + "appicons/" + desktopId + "-");
  for (const int size : {16, 24, 32, 48, 64, 128, 256})
    if (const QString file = stem + QString::number(size) + ".png"; QFileInfo::exists(file))
      icon.addFile(file, QSize(size, size));
  return icon;
}
