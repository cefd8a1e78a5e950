// What the command-line tests of hostile surroundings and of held files
// (cli/safety_test.cc, cli/handles_test.cc) start from: the old menu in
// place before a run, and the data file SET builds of a configuration.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "harness.h"

namespace kt {

// A menu of one entry, standing at C:\_DAT\APPMGR.DAT before the run.
inline const std::string OLD_DATA =
    data_file({{0, 0xAE00, 13, 1, 0, "&Setup", "", "old"}});

// The data file SET builds from `cfg` in a tree of its own.
inline std::string built(const std::string& cfg) {
  Tree tree;
  tree.write("KIVRO.CFG", cfg);
  Run run = run_kivro(tree, {"SET"});
  EXPECT_EQ(run.status, 0) << run.out;
  return tree.read(DAT);
}

}  // namespace kt
