// One whole command run in this process over the failing system layer, in
// a tree of its own, as the program would run it (kivro_main): its status,
// what it printed and what the layer saw of it.
#pragma once

#include <string>

#include "failing_system.h"
#include "harness.h"
#include "shell/shell.h"

namespace inprocess {

struct Result {
  kt::Run run;  // status and standard output
  failing::Report report;
};

// Runs `command` (SET or GET) in `tree`, its drives the tree's folders
// (KIVRO_ROOT is "."), with `caps` and `fault`.
inline Result run(const kt::Tree& tree, failing::Caps caps,
                  const failing::Fault& fault, const std::string& command) {
  Result r;
  {
    kt::InTree here(tree);
    kt::set_env("KIVRO_ROOT", ".");
    failing::start_run(caps, fault);
    std::string word = command;
    char program[] = "kivro";
    char* argv[] = {program, &word[0], nullptr};
    r.run.status = kivro_main(2, argv);
    r.report = failing::report();
    r.run.out = r.report.out;
  }
  failing::let_go_of_folders();
  return r;
}

}  // namespace inprocess
