# Shell helpers (source this file) for running qx-tools against a throwaway product tree:
# the tree's etc/ folder appears as /etc/endpoint-security/endpoint only inside a private
# mount namespace (an overlay over /etc), so the host's /etc is never changed. Needs root.

# 32 random hexadecimal characters.
random_hex_key() {
    od -An -N16 -tx1 /dev/urandom | tr -d ' \n'
}

# make_product_tree TREE KIT_LIBRARY: deploy.conf, the root-only settings file with fresh
# keys, the kit library as install/lib/libqxdk.so, buildinfo.txt and an empty data folder.
make_product_tree() {
    local tree=$1 kit=$2
    mkdir -p "$tree/etc" "$tree/install/lib" "$tree/data"
    printf 'INSTALL_DIR=%s/install/\nDATA_DIR=%s/data/\n' "$tree" "$tree" >"$tree/etc/deploy.conf"
    (
        umask 077
        printf 'KIT_CALLER_KEY=%s\nKIT_DEFAULT_CLIENT_KEY=%s\nUI_CONFIG_KEY=%s\n' \
            "$(random_hex_key)" "$(random_hex_key)" "$(random_hex_key)" >"$tree/etc/qx-tools.conf"
    )
    printf 'Version: 4.2.0.118\nChangeset: build demo\n' >"$tree/install/buildinfo.txt"
    cp "$kit" "$tree/install/lib/libqxdk.so"
}

# in_product_tree TREE COMMAND [ARGS...]: runs the command with the tree mounted as the
# product's configuration folder. Arguments are passed on as they are, never re-parsed.
in_product_tree() {
    local tree=$1
    shift
    local overlay
    overlay=$(mktemp -d "$tree/overlay.XXXXXX")
    mkdir "$overlay/upper" "$overlay/work"
    unshare --mount --propagation private -- bash -c '
        set -e
        overlay=$1 tree=$2
        shift 2
        mount -t overlay overlay -o "lowerdir=/etc,upperdir=$overlay/upper,workdir=$overlay/work" /etc
        mkdir -p /etc/endpoint-security/endpoint
        mount --bind "$tree/etc" /etc/endpoint-security/endpoint
        exec "$@"' in-product-tree "$overlay" "$tree" "$@"
}
