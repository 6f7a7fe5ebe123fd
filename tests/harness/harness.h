// The test support library: include this one header.
//
//   run.h         running applets and programs; AppletCase tables
//   tempdir.h     the per-test folder and file helpers
//   prereq.h      REQUIRE_ROOT(), REQUIRE_COMMAND(), ... (skip, or fail in CI)
//   namespaces.h  Sandbox (mount/PID namespaces, /etc fixtures, syslog),
//                 NetNamespace and veth pairs, the host-safety check
//   terminal.h    Terminal (pseudo-terminal), TmuxScreen
//   peer.h        PeerProcess (a server started for a test)
#pragma once

#include "harness/namespaces.h"
#include "harness/peer.h"
#include "harness/prereq.h"
#include "harness/run.h"
#include "harness/tempdir.h"
#include "harness/terminal.h"
