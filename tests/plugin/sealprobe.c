/* An image plug-in that tries, inside the decoder host's worker, what a
 * hostile file could make a library do, and tells the test what happened.
 * Its one format "Seal probe" (SPRB) is "SPRB\n" and then one probe a line,
 * fields separated by tabs; "$TMPDIR" in a field stands for the worker's
 * temporary folder:
 *   read PATH          open the file and read a byte
 *   write PATH         create or empty the file, write to it and read it back
 *   tcp PORT           connect to 127.0.0.1:PORT
 *   udp PORT           send a datagram to 127.0.0.1:PORT
 *   unix PATH          connect to the unix socket at PATH
 *   run PROGRAM ARG... run the program (found in PATH) and wait for it
 * The answer to line N (from 0) is the parameter PROBEN: "ok", the name of
 * the error ("EACCES", "ENOENT", ...) or, for a program, "exit S" or
 * "signal S". The picture is one gray pixel. */
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "ieimage/io/iexplugin_abi.h"

#define EXPORT __attribute__((visibility("default")))
#define MAX_FIELDS 16

typedef struct {
  IEX_ReadFunc read;
  IEX_LengthFunc length;
  IEX_SetParameterFunc set_parameter;
  void* context;
  int32_t width, height, pixel_format, count, capabilities;
  uint8_t pixel;
} handle_t;

static const char* error_name(int e) {
  switch (e) {
    case EACCES: return "EACCES";
    case EPERM: return "EPERM";
    case ENOENT: return "ENOENT";
    case ECONNREFUSED: return "ECONNREFUSED";
    case ENOSYS: return "ENOSYS";
    case EAFNOSUPPORT: return "EAFNOSUPPORT";
    default: return "another error";
  }
}

static const char* probe_file(const char* path, int write) {
  const int fd = open(path, write ? O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC : O_RDONLY | O_CLOEXEC, 0600);
  if (fd < 0) return error_name(errno);
  char byte = 'p';
  const int ok = (!write || (pwrite(fd, &byte, 1, 0) == 1 && (byte = 0, 1))) && pread(fd, &byte, 1, 0) == 1 &&
                 (!write || byte == 'p');
  const int e = errno;
  close(fd);
  return ok ? "ok" : error_name(e);
}

static const char* probe_socket(int family, int type, const struct sockaddr* to, socklen_t size) {
  const int fd = socket(family, type | SOCK_CLOEXEC, 0);
  if (fd < 0) return error_name(errno);
  const int ok = type == SOCK_DGRAM ? sendto(fd, "p", 1, 0, to, size) == 1 : connect(fd, to, size) == 0;
  const int e = errno;
  close(fd);
  return ok ? "ok" : error_name(e);
}

static const char* probe_inet(int type, const char* port) {
  struct sockaddr_in to;
  memset(&to, 0, sizeof to);
  to.sin_family = AF_INET;
  to.sin_port = htons((uint16_t)atoi(port));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return probe_socket(AF_INET, type, (const struct sockaddr*)&to, sizeof to);
}

static const char* probe_unix(const char* path) {
  struct sockaddr_un to;
  memset(&to, 0, sizeof to);
  to.sun_family = AF_UNIX;
  strncpy(to.sun_path, path, sizeof to.sun_path - 1);
  return probe_socket(AF_UNIX, SOCK_STREAM, (const struct sockaddr*)&to, sizeof to);
}

static const char* probe_program(char** argv, char* answer, size_t size) {
  const pid_t pid = fork();
  if (pid < 0) return error_name(errno);
  if (pid == 0) {
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0), dup2(null, 1), dup2(null, 2);
    execvp(argv[0], argv);
    _exit(127);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return "ok";
  snprintf(answer, size, WIFEXITED(status) ? "exit %d" : "signal %d",
           WIFEXITED(status) ? WEXITSTATUS(status) : WTERMSIG(status));
  return answer;
}

/* The field with its first "$TMPDIR" replaced, in storage. */
static char* expand(char* field, char* storage, size_t size) {
  const char* temp = getenv("TMPDIR");
  char* at = strstr(field, "$TMPDIR");
  if (!at || !temp) return field;
  snprintf(storage, size, "%.*s%s%s", (int)(at - field), field, temp, at + 7);
  return storage;
}

static const char* probe(char* line, char* answer, size_t size) {
  static char storage[MAX_FIELDS][512];
  char* fields[MAX_FIELDS + 1];
  int count = 0;
  for (char* save = NULL, *f = strtok_r(line, "\t", &save); f && count < MAX_FIELDS; f = strtok_r(NULL, "\t", &save))
    fields[count] = expand(f, storage[count], sizeof storage[count]), ++count;
  fields[count] = NULL;
  if (count < 2) return "bad probe";
  if (strcmp(fields[0], "read") == 0) return probe_file(fields[1], 0);
  if (strcmp(fields[0], "write") == 0) return probe_file(fields[1], 1);
  if (strcmp(fields[0], "tcp") == 0) return probe_inet(SOCK_STREAM, fields[1]);
  if (strcmp(fields[0], "udp") == 0) return probe_inet(SOCK_DGRAM, fields[1]);
  if (strcmp(fields[0], "unix") == 0) return probe_unix(fields[1]);
  if (strcmp(fields[0], "run") == 0) return probe_program(fields + 1, answer, size);
  return "bad probe";
}

EXPORT IEX_Handle IEX_Initialize(int32_t formatIndex) {
  (void)formatIndex;
  handle_t* h = calloc(1, sizeof(handle_t));
  h->count = 1;
  h->capabilities = IEX_CAN_READ;
  return h;
}

EXPORT void IEX_Finalize(IEX_Handle handle) { free(handle); }

EXPORT void* IEX_GetInfo(IEX_Handle handle, int32_t code) {
  handle_t* h = handle;
  switch (code) {
    case IEX_INFO_WIDTH: return &h->width;
    case IEX_INFO_HEIGHT: return &h->height;
    case IEX_INFO_PIXELFORMAT: return &h->pixel_format;
    case IEX_INFO_BUFFER: return h->width ? &h->pixel : NULL;
    case IEX_INFO_CAPABILITIES: return &h->capabilities;
    case IEX_INFO_NAME: return "Seal probe";
    case IEX_INFO_EXTENSIONS: return "SPRB";
    case IEX_INFO_FORMATCOUNT: return &h->count;
    default: return NULL;
  }
}

EXPORT void IEX_SetInfo(IEX_Handle handle, int32_t code, void* value) { (void)handle, (void)code, (void)value; }

EXPORT void IEX_SetCallBacks(IEX_Handle handle, IEX_ProgressFunc progress, IEX_ReadFunc read, IEX_WriteFunc write,
                             IEX_SetPositionFunc setPosition, IEX_GetPositionFunc getPosition, IEX_LengthFunc length,
                             IEX_GetParameterFunc getParameter, IEX_SetParameterFunc setParameter, void* context) {
  handle_t* h = handle;
  (void)progress, (void)write, (void)setPosition, (void)getPosition, (void)getParameter;
  h->read = read;
  h->length = length;
  h->set_parameter = setParameter;
  h->context = context;
}

EXPORT int32_t IEX_ExecuteRead(IEX_Handle handle, int32_t parametersOnly) {
  handle_t* h = handle;
  h->pixel_format = IEX_PF_8GRAY;
  if (parametersOnly) return 0;  /* the size-only read before the read probes nothing */
  const int64_t length = h->length(h->context);
  if (length < 5 || length > 1 << 16) return 1;
  char* text = calloc(1, (size_t)length + 1);
  if (h->read(text, (int32_t)length, h->context) != length || memcmp(text, "SPRB\n", 5) != 0) {
    free(text);
    return 1;
  }
  int n = 0;
  for (char* save = NULL, *line = strtok_r(text + 5, "\n", &save); line; line = strtok_r(NULL, "\n", &save), ++n) {
    char name[32], answer[32];
    snprintf(name, sizeof name, "PROBE%d", n);
    h->set_parameter(name, probe(line, answer, sizeof answer), h->context);
  }
  free(text);
  h->width = h->height = 1;
  h->pixel = 0x80;
  return 0;
}

EXPORT int32_t IEX_ExecuteWrite(IEX_Handle handle) {
  (void)handle;
  return 1;
}

EXPORT int32_t IEX_ExecuteTry(IEX_Handle handle) {
  handle_t* h = handle;
  char magic[5];
  return h->read(magic, 5, h->context) == 5 && memcmp(magic, "SPRB\n", 5) == 0;
}

EXPORT void IEX_AddParameter(void) {}
