#!/usr/bin/env bash
# Installs the Debian packages that building, testing and running Kestrune
# need, when they are missing. Safe to run again.
set -euo pipefail

packages=(
  build-essential cmake pkg-config git
  libgtest-dev libgmock-dev libbenchmark-dev
  libsqlite3-dev libexpat1-dev libsodium-dev libpam0g-dev
  libcurl4-openssl-dev libgmime-3.0-dev libpcre2-dev
  ghostscript python3 python3-aiosmtpd openssl ca-certificates acl systemd
  libwxgtk3.2-dev libgtk-3-dev xvfb xauth fonts-dejavu-core imagemagick x11-utils openbox
  desktop-file-utils xdotool
  clang libclang-rt-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
fi

# Account logon checks (the Run As action) go through the PAM service
# "kestrune": the machine's own accounts and passwords.
pam_file=/etc/pam.d/kestrune
if [ ! -f "$pam_file" ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  printf 'auth required pam_unix.so\naccount required pam_unix.so\n' | $sudo tee "$pam_file" >/dev/null
fi
