/*
 * Parses the options into a Config, exits with any non-negative code from the parser, and
 * otherwise runs the service.
 */
#include "service/app.h"
#include "service/config.h"

int main(int argc, char** argv) {
  scribbix::service::Config config;
  int code = scribbix::service::parse_config(argc, argv, config);
  if (code >= 0) return code;
  return scribbix::service::run_service(config);
}
