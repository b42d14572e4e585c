#include "shell/run.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>

#include "gtk/desktop_app.h"
#include "shell/config.h"

namespace shell {

void fatal(const char* message) {
  std::fprintf(stderr, "%s\n", message);
  std::fflush(stderr);
  std::_Exit(101);
}

namespace {

constexpr std::size_t kConfigStack = 8u << 20;

struct ConfigJob {
  std::optional<AppConfig> config;
  std::string error;
};

void* build_config_thread(void* arg) {
  auto* job = static_cast<ConfigJob*>(arg);
  try {
    job->config = build_config();
  } catch (const std::exception& e) {
    job->error = e.what();
  } catch (...) {
    job->error = "unknown failure";
  }
  return nullptr;
}

}  // namespace

int run(int argc, char** argv) {
  // The configuration is built on its own thread with a large stack, as the
  // generated code was designed for; the main thread waits for it.
  ConfigJob job;
  pthread_attr_t attr;
  pthread_t thread;
  if (pthread_attr_init(&attr) != 0 || pthread_attr_setstacksize(&attr, kConfigStack) != 0 ||
      pthread_create(&thread, &attr, build_config_thread, &job) != 0) {
    fatal("unable to create thread with 8MiB stack");
  }
  pthread_attr_destroy(&attr);
  pthread_join(thread, nullptr);
  if (!job.config) {
    std::string message = "the generated configuration panicked during creation: " + job.error;
    fatal(message.c_str());
  }
  return gtk::run_desktop_app(*job.config, argc, argv);
}

}  // namespace shell
