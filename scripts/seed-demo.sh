#!/usr/bin/env bash
# Seeds the demo of the stand-ins (the servers, presses, profiles, test pages
# and the verification program's demo job defined in
# platform/Ambrel/seeddemo.cpp) and the settings with which the programs use
# it. scripts/run.sh runs it; tests run it the same way, in their own
# environment:
#   HALVO_SIM_ROOT      the stand-ins' state folder (default <build>/sim)
#   QUILLAR_BUILD_DIR   the build folder (default build/ of this tree)
#   XDG_CONFIG_HOME     the settings folder (default ~/.config), where
#     Korvanti/Halvo Lumora 4.conf (mode 0600) gets, when missing:
#       [Server] ClientCredential   a random client credential, which the
#                                   demo servers accept
#       [Server] IdentityVersion    the same, for the matching program's
#                                   profile work on the servers
#       [Demo] OperatorPassword     a random password of the demo's
#                                   operator for the verification program
# The demo's suite folder ($HALVO_SIM_ROOT/demo-suite: the test pages and
# the stand-ins of the colour verifier program and of the preferences dialog
# library) is named as [4.0] Path in the demo's own configuration folder,
# $HALVO_SIM_ROOT/demo-config, in Korvanti/Halvo LMR.conf: the programs find
# it there when that folder comes first in XDG_CONFIG_DIRS, as scripts/run.sh
# and the README's command for Kelpin put it. Nothing else is written: the
# machine-wide settings (XDG_CONFIG_DIRS, /etc/xdg) and the user's
# Korvanti/Halvo LMR.conf are left as they are.
# Secrets travel on standard input only. Servers that exist already are
# kept. Needs a build (scripts/build.sh).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${QUILLAR_BUILD_DIR:-$root/build}"
export HALVO_SIM_ROOT="${HALVO_SIM_ROOT:-$build/sim}"
seed="$build/platform/Ambrel/ambrel-seed-demo"
if [ ! -x "$seed" ]; then
    echo "The build did not produce $seed." >&2
    exit 1
fi
config="${XDG_CONFIG_HOME:-$HOME/.config}/Korvanti"
settings="$config/Halvo Lumora 4.conf"
umask 077
mkdir -p "$config" "$HALVO_SIM_ROOT"

# The value of `key` in [group] of an INI file (empty when absent).
value_of() {
    local file="$1" group="$2" key="$3" line current=""
    [ -f "$file" ] || return 0
    while IFS= read -r line || [ -n "$line" ]; do
        case "$line" in
        "["*"]") current="${line:1:${#line}-2}" ;;
        "$key="*) if [ "$current" = "$group" ]; then printf '%s' "${line#*=}"; return 0; fi ;;
        esac
    done < "$file"
}

# Puts key=value into [group] of an INI file (through a temporary file in
# the same folder, renamed over it; mode 600). Fails with the file as it was
# and no temporary file left when it cannot be written.
set_value() {
    local file="$1" group="$2" key="$3" value="$4" line current="" placed=0
    local temporary="$file.$$.tmp"
    if ! {
        if [ -f "$file" ]; then
            while IFS= read -r line || [ -n "$line" ]; do
                printf '%s\n' "$line"
                case "$line" in
                "["*"]")
                    current="${line:1:${#line}-2}"
                    if [ "$current" = "$group" ] && [ "$placed" = 0 ]; then
                        printf '%s=%s\n' "$key" "$value"
                        placed=1
                    fi
                    ;;
                esac
            done < "$file"
        fi
        if [ "$placed" = 0 ]; then
            printf '[%s]\n%s=%s\n' "$group" "$key" "$value"
        fi
    } > "$temporary" || ! chmod 600 "$temporary" || ! mv -f "$temporary" "$file"; then
        rm -f "$temporary"
        return 1
    fi
}

random_hex() { od -An -tx1 -N"$1" /dev/urandom | tr -d ' \n'; }

credential="$(value_of "$settings" Server ClientCredential)"
if [ -z "$credential" ]; then
    credential="$(random_hex 16)"
    set_value "$settings" Server ClientCredential "$credential"
fi
if [ -z "$(value_of "$settings" Server IdentityVersion)" ]; then
    set_value "$settings" Server IdentityVersion "$credential"
fi
password="$(value_of "$settings" Demo OperatorPassword)"
if [ -z "$password" ]; then
    password="$(random_hex 12)"
    set_value "$settings" Demo OperatorPassword "$password"
fi
chmod 600 "$settings"
# The demo's own settings of the suite name its folder: written whole (a
# new file renamed over the old one) when they name none or another one.
suite_folder="$(cd "$HALVO_SIM_ROOT" && pwd)/demo-suite"
suite_settings="$HALVO_SIM_ROOT/demo-config/Korvanti/Halvo LMR.conf"
if [ "$(value_of "$suite_settings" 4.0 Path)" != "$suite_folder" ]; then
    mkdir -p "$(dirname "$suite_settings")"
    temporary="$suite_settings.$$.tmp"
    if ! printf '[4.0]\nPath=%s\n' "$suite_folder" > "$temporary" ||
        ! mv -f "$temporary" "$suite_settings"; then
        rm -f "$temporary"
        echo "seed-demo: $suite_settings could not be written." >&2
        exit 1
    fi
fi
printf '%s\n%s\n' "$credential" "$password" | "$seed"
