/*
 * Names the main thread, then returns app::run's result as the exit code.
 */
#include <pthread.h>

#include <string>
#include <vector>

#include "app/run.hpp"

int main(int argc, char** argv) {
  pthread_setname_np(pthread_self(), "main");
  return corvantis::app::run(std::vector<std::string>(argv, argv + argc));
}
