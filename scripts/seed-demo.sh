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
#     Korvanti/Halvo LMR.conf gets [4.0] Path = the demo's suite folder
#       ($HALVO_SIM_ROOT/demo-suite, which holds the test pages and the
#       stand-ins of the colour verifier program and of the preferences
#       dialog library) when it names none.
#   XDG_CONFIG_DIRS     the machine-wide settings folders (default /etc/xdg):
#     Korvanti/Halvo LMR.conf of the first that holds one, else of the
#       first folder, gets the same Path when it names none (mode 0644): the
#       verification program loads the preferences dialog library from the
#       suite folder named there only. When it cannot be written (the
#       seeding does not run as root), the seeding says so and goes on.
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
suite="$config/Halvo LMR.conf"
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
# the same folder, renamed over it; mode `mode`, 600 when not given). Fails
# with the file as it was and no temporary file left when it cannot be
# written.
set_value() {
    local file="$1" group="$2" key="$3" value="$4" mode="${5:-600}" line current="" placed=0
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
    } > "$temporary" || ! chmod "$mode" "$temporary" || ! mv -f "$temporary" "$file"; then
        rm -f "$temporary"
        return 1
    fi
}

# The machine-wide file of an application's settings, found as the programs
# find it: in the first absolute folder of $XDG_CONFIG_DIRS that holds it,
# else in the first absolute folder; in /etc/xdg without any.
machine_file() {
    local name="Korvanti/$1.conf" folder first="" folders=()
    IFS=: read -r -a folders <<< "${XDG_CONFIG_DIRS:-}"
    for folder in "${folders[@]}"; do
        case "$folder" in /*) ;; *) continue ;; esac
        while [ "${folder%/}" != "$folder" ]; do folder="${folder%/}"; done
        if [ -f "$folder/$name" ]; then
            printf '%s' "$folder/$name"
            return 0
        fi
        [ -n "$first" ] || first="$folder/$name"
    done
    printf '%s' "${first:-/etc/xdg/$name}"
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
suite_folder="$(cd "$HALVO_SIM_ROOT" && pwd)/demo-suite"
if [ -z "$(value_of "$suite" 4.0 Path)" ]; then
    set_value "$suite" 4.0 Path "$suite_folder"
fi
machine="$(machine_file "Halvo LMR")"
if [ -z "$(value_of "$machine" 4.0 Path)" ]; then
    mode=644
    [ ! -f "$machine" ] || mode="$(stat -c %a "$machine")"
    if ! (umask 022 && mkdir -p "$(dirname "$machine")") 2>/dev/null ||
        ! set_value "$machine" 4.0 Path "$suite_folder" "$mode" 2>/dev/null; then
        echo "seed-demo: $machine could not be written: Kelpin's \"Preferences\" will not find the preferences library of the demo (seed as root, or with a writable folder first in XDG_CONFIG_DIRS)." >&2
    fi
fi
printf '%s\n%s\n' "$credential" "$password" | "$seed"
