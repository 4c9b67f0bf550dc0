#!/usr/bin/env bash
# Installs the Debian packages named on the command line and what they
# depend on (no recommended packages), as root, without starting a system
# service, and without leaving one enabled that a package named here
# brought: Debian starts and enables a package's service when it is
# installed (Squid on port 3128, Samba's winbind, the Kerberos KDC and admin
# server of the test set), and the tests start instances of their own.
# Services that were installed before are left as they were. The other
# scripts run it through sudo.
#
#   su -c 'bash scripts/install-packages.sh squid winbind'
set -euo pipefail
export LC_ALL=C # one collation for sort and comm

if [ "$(id -u)" -ne 0 ]; then
    echo "$(basename "$0"): needs root" >&2
    exit 1
fi

installed() {
    dpkg-query -W -f='${db:Status-Abbrev} ${Package}\n' 2>/dev/null |
        awk '$1 == "ii" { print $2 }' | sort
}
before=$(installed)

# While the packages go in, every service start they ask for is refused
# (exit 101: "action forbidden by policy"), unless the machine has a policy
# of its own, which then decides.
policy=/usr/sbin/policy-rc.d
if [ ! -e "$policy" ]; then
    trap 'rm -f "$policy"' EXIT
    printf '%s\n' '#!/bin/sh' \
        '# Written by scripts/install-packages.sh while it installs; removed after.' \
        'exit 101' >"$policy"
    chmod 755 "$policy"
fi

apt-get update -q
DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "$@"

# What the packages named here would start at the next boot, where this
# installed them, is disabled, and stopped where it runs (a policy of the
# machine's may have let it start). What they depend on is left to the
# system (for the test set that is D-Bus's system bus, which a desktop
# installed later expects to find enabled).
# systemctl disables without a running systemd too; without systemctl the
# links are deb-systemd-helper's, which takes calls from the package's own
# scripts only.
systemd_runs=0
[ -d /run/systemd/system ] && systemd_runs=1
named=$(printf '%s\n' "$@" | sort -u)
for pkg in $(comm -13 <(printf '%s\n' "$before") <(installed) | comm -12 - <(printf '%s\n' "$named")); do
    while read -r file; do
        case "$file" in
        /lib/systemd/system/*.service | /usr/lib/systemd/system/*.service | \
            /lib/systemd/system/*.socket | /usr/lib/systemd/system/*.socket | \
            /lib/systemd/system/*.timer | /usr/lib/systemd/system/*.timer)
            unit=$(basename "$file")
            case "$unit" in *@.*) continue ;; esac # a template, enabled per instance
            if [ "$systemd_runs" -eq 1 ]; then
                systemctl disable --now --quiet "$unit" || true
            elif command -v systemctl >/dev/null 2>&1; then
                systemctl disable --quiet "$unit" 2>/dev/null || true
            else
                DPKG_MAINTSCRIPT_PACKAGE="$pkg" deb-systemd-helper disable "$unit" || true
            fi
            ;;
        /etc/init.d/*)
            update-rc.d "$(basename "$file")" disable >/dev/null 2>&1 || true
            ;;
        esac
    done < <(dpkg-query -L "$pkg" 2>/dev/null)
done
