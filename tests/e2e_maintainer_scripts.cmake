# The example maintainer scripts (examples/maintainer-scripts) run inside the
# sandbox through install, upgrade, failed installations rolled back and
# purge, with the installed tree as their ondrel. At run time they need, on
# top of the sandbox's own needs, systemd-journald (systemd) and mount and
# awk (util-linux, mawk).
ondrel_add_end_to_end_test(e2e_maintainer_scripts_test e2e_maintainer_scripts_test.cpp)
target_compile_definitions(e2e_maintainer_scripts_test PRIVATE
  ONDREL_EXAMPLES_DIR="${PROJECT_SOURCE_DIR}/examples")
