#!/usr/bin/env bash
# Checks that WebKit's web-process sandbox can start on this machine. WebKit
# starts every web process through bubblewrap; where that cannot create its
# namespaces (a container without user namespaces, a kernel that forbids
# them) the web view never loads and the shell, the tests and the screenshot
# crash or wait until their time-outs. This makes the same call up front and, when it
# fails, says why and what to do. Silent when all is well.
set -euo pipefail

# WebKit's own switch (its sandbox is then off): nothing to check.
if [[ -n "${WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS:-}" ]]; then
  exit 0
fi

# The path and the namespaces WebKit itself uses for a web process.
bwrap=/usr/bin/bwrap
if [[ ! -x "$bwrap" ]]; then
  echo "WebKit runs its web processes through $bwrap, which is missing: install the Debian" \
    "package bubblewrap (scripts/install-deps.sh does)." >&2
  exit 1
fi
if error=$(timeout 20 "$bwrap" --ro-bind / / --dev /dev --proc /proc \
  --unshare-pid --unshare-ipc --unshare-uts --unshare-net -- true 2>&1); then
  exit 0
fi

read_setting() { cat "$1" 2>/dev/null || echo "?"; }
userns_clone=$(read_setting /proc/sys/kernel/unprivileged_userns_clone)
max_userns=$(read_setting /proc/sys/user/max_user_namespaces)
apparmor_userns=$(read_setting /proc/sys/kernel/apparmor_restrict_unprivileged_userns)

{
  echo "WebKit's sandbox cannot start here, so no web page would load: the shell, the tests and"
  echo "the screenshot would crash or wait until they time out. bubblewrap said:"
  echo "  ${error:-(nothing; exit status only)}"
  echo
  echo "WebKit runs each web page in a bubblewrap sandbox, which needs new namespaces: for a"
  echo "normal user through unprivileged user namespaces, for root through CAP_SYS_ADMIN."
  echo "To fix it, on the machine (or the container's host):"
  [[ "$userns_clone" == 0 ]] && echo "  - sysctl -w kernel.unprivileged_userns_clone=1   (now 0)"
  [[ "$max_userns" == 0 ]] && echo "  - sysctl -w user.max_user_namespaces=15000   (now 0)"
  [[ "$apparmor_userns" == 1 ]] &&
    echo "  - allow user namespaces in AppArmor: sysctl -w kernel.apparmor_restrict_unprivileged_userns=0"
  echo "  - in a container: start it so that it may create namespaces, for example Docker's"
  echo "    --security-opt seccomp=unconfined --security-opt apparmor=unconfined (or"
  echo "    --cap-add SYS_ADMIN when running as root), or use a virtual machine."
  echo "Only on a disposable test machine: WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1 makes WebKit"
  echo "run pages without its sandbox (see README)."
} >&2
exit 1
