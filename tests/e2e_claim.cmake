# End-to-end tests of the installed `config` and `remove` inside the sandbox:
# the exact artefacts and log lines, failures of real file systems (tmpfs and
# read-only mounts made in the run's own namespace), and the real readers of
# the artefacts: the bus daemon and systemd-analyze. At run time they need, on
# top of the sandbox's own needs, mount (util-linux) and systemd-analyze
# (systemd).
ondrel_add_end_to_end_test(e2e_claim_test e2e_claim_test.cpp)
target_compile_definitions(e2e_claim_test PRIVATE
  ONDREL_CLAIM_FIXTURES="${CMAKE_CURRENT_SOURCE_DIR}/fixtures/claim"
  # The policy file holds these two build settings.
  ONDREL_POLICY_DTD_URL="${ONDREL_POLICY_DTD_URL}"
  ONDREL_RESTRICTED_BACKEND_INTERFACE="${ONDREL_RESTRICTED_BACKEND_INTERFACE}")
