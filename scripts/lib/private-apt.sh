# Sourced by the scripts that fetch Debian packages without touching the machine's apt state
# (scripts/build-windows, scripts/check-juce8): a private apt configuration in a folder of the
# build, whose one source names the Debian archive the system's own apt sources already use, as
# apt itself reads it from them (`apt-get indextargets`: one-line or deb822 files, whichever
# mirror), so another mirror works the same and no address is ever written down here. It has
# its own lists, cache and (empty) package status and preferences, and takes no apt lock, so it
# runs beside an `apt-get install` of the system.

# The archive URI that the system's apt sources name for this release's main component (a deb
# or a deb-src entry; the first one apt lists). PROGRAM names the caller in the one-line error.
#   system_debian_archive PROGRAM
system_debian_archive() {
    local program="$1" codename archive
    codename="$(. /etc/os-release && echo "${VERSION_CODENAME:-}")"
    if [[ -z "$codename" ]]; then
        echo "$program: /etc/os-release names no release codename" >&2
        return 1
    fi
    archive="$(apt-get indextargets --no-release-info --format '$(REPO_URI) $(RELEASE) $(COMPONENT)' |
        awk -v suite="$codename" '$2 == suite && $3 == "main" { print $1; exit }')"
    if [[ -z "$archive" ]]; then
        echo "$program: the system's apt sources name no archive for '$codename main'" >&2
        return 1
    fi
    echo "$archive"
}

# Writes the private configuration in DIR with SOURCE-LINE as its only source and sets
# private_apt_options to the apt-get options that use it.
#   private_apt_configure DIR SOURCE-LINE
private_apt_options=()
private_apt_configure() {
    local dir="$1" line="$2"
    mkdir -p "$dir/lists/partial" "$dir/cache/archives/partial" "$dir/sources.list.d" "$dir/preferences.d"
    echo "$line" >"$dir/sources.list"
    : >"$dir/status"
    private_apt_options=(-o "Dir::Etc::SourceList=$dir/sources.list" -o "Dir::Etc::SourceParts=$dir/sources.list.d"
                         -o "Dir::Etc::Preferences=$dir/preferences" -o "Dir::Etc::PreferencesParts=$dir/preferences.d"
                         -o "Dir::State::Lists=$dir/lists" -o "Dir::State::Status=$dir/status" -o "Dir::Cache=$dir/cache"
                         -o Debug::NoLocking=1 -o APT::Sandbox::User=root)
}
