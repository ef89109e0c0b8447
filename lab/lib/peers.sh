# shellcheck shell=bash
# The far side of the simulated network: its addresses, its peers and its
# firewall. Sourced by lab/run, inside the client namespace; every function
# here runs its commands in the far side through far_do.

# The lab's own addresses (not the program's: those come from the build's
# endpoints.env). The customer LAN, with its router at .1 (name server and
# proxy) and the appliance (a scenario's "lan:" and "client:" move them,
# far_lan); the rest stands for the internet.
LAB_LAN=192.168.77.0/24
LAB_PREFIX=24
LAB_CLIENT=192.168.77.2
LAB_ROUTER=192.168.77.1
LAB_BOX=192.168.77.10
LAB_ALIAS=192.0.2.30
LAB_WEB_ORDER=192.0.2.80
LAB_NAME_ADDRS=(192.0.2.11 192.0.2.12 192.0.2.13)
LAB_PROXY_PORT=3128
# The remote-access test port, the TCP test port and the UDP port list.
LAB_RAS_PORTS=(6654 3654 5654 8654 16654 36654 56654)

far_do() {
    nsenter -t "$FAR_PID" -n -m -- "$@"
}

# far_address NAME -> the address a symbolic target stands for.
far_address() {
    case $1 in
        DIAG) echo "$VEMO_DIAG_SERVER" ;;
        RAS_PRIMARY) echo "$VEMO_RAS_PRIMARY" ;;
        RAS_SECONDARY) echo "$VEMO_RAS_SECONDARY" ;;
        ALIAS) echo "$LAB_ALIAS" ;;
        BOX) echo "$LAB_BOX" ;;
        WEB_ORDER) echo "$LAB_WEB_ORDER" ;;
        DNS | PROXY | ROUTER) echo "$LAB_ROUTER" ;;
        *) echo "$1" ;;
    esac
}

# far_lan NETWORK/PREFIX [CLIENT]: the LAN of a scenario's "lan:" (a
# customer's network, so that the lines naming it compare): the client at
# CLIENT (else the second address), the router and the appliance at the
# first addresses the client leaves free.
far_lan() {
    local net=${1%/*} prefix=${1#*/} client=${2:-} base mask n i
    mask=$(((0xffffffff << (32 - prefix)) & 0xffffffff))
    base=$(($(lab_ip_number "$net") & mask))
    [ -n "$client" ] || client=$(lab_ip_text $((base + 2)))
    LAB_LAN=$(lab_ip_text "$base")/$prefix
    LAB_PREFIX=$prefix
    LAB_CLIENT=$client
    n=$(lab_ip_number "$client")
    local free=()
    for ((i = base + 1; ${#free[@]} < 2; i++)); do
        [ "$i" = "$n" ] || free+=("$(lab_ip_text "$i")")
    done
    LAB_ROUTER=${free[0]}
    LAB_BOX=${free[1]}
}

# The built-in addresses and the lab's internet must not fall on the lab's
# own addresses, nor on its LAN.
far_check_addresses() {
    local a b mask base
    mask=$(((0xffffffff << (32 - LAB_PREFIX)) & 0xffffffff))
    base=$(lab_ip_number "${LAB_LAN%/*}")
    for a in "$VEMO_DIAG_SERVER" "$VEMO_RAS_PRIMARY" "$VEMO_RAS_SECONDARY"; do
        for b in "$LAB_CLIENT" "$LAB_ROUTER" "$LAB_BOX" "$LAB_ALIAS" "$LAB_WEB_ORDER" \
            "${LAB_NAME_ADDRS[@]}"; do
            if [ "$a" = "$b" ]; then
                echo "lab: the build's address $a is one the lab uses itself" >&2
                exit 1
            fi
        done
    done
    for a in "$VEMO_DIAG_SERVER" "$VEMO_RAS_PRIMARY" "$VEMO_RAS_SECONDARY" "$LAB_ALIAS" \
        "$LAB_WEB_ORDER" "${LAB_NAME_ADDRS[@]}"; do
        if [ $(($(lab_ip_number "$a") & mask)) = "$base" ]; then
            echo "lab: the address $a of the simulated internet is on the LAN $LAB_LAN" >&2
            exit 1
        fi
    done
}

# Makes the far side: a network and mount namespace of its own below the
# client's, joined to it by a veth pair; it has no route beyond the LAN.
far_create() {
    unshare -nm --propagation private -- sleep infinity &
    FAR_PID=$!
    local own i
    own=$(readlink /proc/self/ns/net)
    for i in $(seq 100); do
        if [ "$(readlink "/proc/$FAR_PID/ns/net" 2>/dev/null)" != "$own" ]; then
            break
        fi
        sleep 0.02
    done
    if [ "$(readlink "/proc/$FAR_PID/ns/net")" = "$own" ]; then
        echo "lab: the far side's namespace did not come up" >&2
        exit 1
    fi

    ip link add lab0 type veth peer name lab1
    ip link set dev lab1 netns "$FAR_PID"
    ip addr add "$LAB_CLIENT/$LAB_PREFIX" dev lab0
    ip link set lab0 up
    ip route add default via "$LAB_ROUTER"

    far_do ip link set lo up
    far_do ip addr add "$LAB_ROUTER/$LAB_PREFIX" dev lab1
    far_do ip addr add "$LAB_BOX/$LAB_PREFIX" dev lab1
    far_do ip link set lab1 up
    local a
    for a in "$VEMO_DIAG_SERVER" "$VEMO_RAS_PRIMARY" "$VEMO_RAS_SECONDARY" "$LAB_ALIAS" \
        "$LAB_WEB_ORDER" "${LAB_NAME_ADDRS[@]}"; do
        far_do ip addr add "$a/32" dev lo
    done

    # The far side's own resolver (the proxy resolves the names it is
    # asked for): a hosts file, and no name server.
    mkdir -p "$W/far-etc"
    printf '127.0.0.1\tlocalhost\n%s\t%s\n%s\t%s\n' "$LAB_BOX" "$VEMO_BOX_HOST" \
        "$LAB_WEB_ORDER" "$VEMO_WEB_ORDER_HOST" >"$W/far-etc/hosts"
    printf 'nameserver 127.0.0.1\noptions timeout:1 attempts:1\n' >"$W/far-etc/resolv.conf"
    printf 'hosts: files dns\n' >"$W/far-etc/nsswitch.conf"
    local f
    for f in hosts resolv.conf nsswitch.conf; do
        far_do mount --bind "$W/far-etc/$f" "/etc/$f"
    done
}

# Listeners the peers are to open, "tcp ADDR:PORT" or "udp ADDR:PORT";
# lab/run waits for all of them before it starts the program.
FAR_LISTENERS=()

# nginx_sleep PEER: the echo module's wait for that peer's delay, if any.
nginx_sleep() {
    local ms
    ms=$(scenario_delay_ms "$1")
    [ "$ms" -gt 0 ] && printf 'echo_sleep %d.%03d;' $((ms / 1000)) $((ms % 1000))
    return 0
}

far_start_nginx() {
    local conf=$W/nginx.conf www=$W/www
    mkdir -p "$www/vmchecker" "$W/nginx-temp"
    printf '<html><body>vemochecker lab</body></html>\n' >"$www/vmchecker/index.html"

    local servers="" d=$VEMO_DIAG_SERVER sleep
    # answer-delay-ms: the peer's answers wait that long (for benchmarks).
    sleep=$(nginx_sleep diag)
    local page="root $www;"
    [ -n "$sleep" ] && page="location / { $sleep echo '$(cat "$www/vmchecker/index.html")'; }"
    case $SCN_HTTP in
        ok) servers+="server { listen $d:80; $page }"$'\n' ;;
        header-only) servers+="server { listen $d:80; location / { return 200 \"\"; } }"$'\n' ;;
    esac
    [ "$SCN_HTTP" = off ] || FAR_LISTENERS+=("tcp $d:80")
    if [ "$SCN_HTTPS" != off ]; then
        openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 30 \
            -subj "/O=vemochecker lab/CN=$d" -keyout "$W/server.key" -out "$W/server.crt" \
            2>/dev/null
        local protocols=TLSv1.2
        [ "$SCN_HTTPS" = tls1.3-only ] && protocols=TLSv1.3
        servers+="server { listen $d:443 ssl; ssl_certificate $W/server.crt;"
        servers+=" ssl_certificate_key $W/server.key; ssl_protocols $protocols; $page }"$'\n'
        FAR_LISTENERS+=("tcp $d:443")
    fi
    if [ "$SCN_SERVICE_PORTS" = on ]; then
        servers+="server { listen $d:2703; listen $d:5002; return 444; }"$'\n'
        FAR_LISTENERS+=("tcp $d:2703" "tcp $d:5002")
    fi
    if [ "$SCN_BOX" != absent ]; then
        sleep=$(nginx_sleep box)
        servers+="server { listen $LAB_BOX:8080; location / {"
        servers+=" add_header X-Vemo-Box \"lab\" always; $sleep echo \"vemo-box\"; } }"$'\n'
        FAR_LISTENERS+=("tcp $LAB_BOX:8080")
    fi
    if [ "$SCN_WEB_ORDER" != off ]; then
        sleep=$(nginx_sleep web-order)
        local status=""
        [ "$SCN_WEB_ORDER" = fail ] && status="echo_status 500;"
        servers+="server { listen $LAB_WEB_ORDER:8080;"
        servers+=" location = /web-order/vemochecker.php { access_log $W/web-order-body body;"
        servers+=" echo_read_request_body; $sleep $status echo \"done\"; }"
        servers+=" location / { return 404; } }"$'\n'
        FAR_LISTENERS+=("tcp $LAB_WEB_ORDER:8080")
    fi
    servers+=$(company_nginx_servers)
    company_listeners
    [ -n "$servers" ] || return 0

    cat >"$conf" <<EOF
load_module /usr/lib/nginx/modules/ngx_http_echo_module.so;
daemon off;
master_process off;
user root root;
worker_processes 1;
pid $W/nginx.pid;
error_log $W/logs/nginx-error.log info;
events { worker_connections 64; }
http {
    types { text/html html; }
    default_type text/plain;
    log_format body '\$request_body';
    access_log $W/logs/nginx-access.log;
    client_body_temp_path $W/nginx-temp/body;
    proxy_temp_path $W/nginx-temp/proxy;
    fastcgi_temp_path $W/nginx-temp/fastcgi;
    uwsgi_temp_path $W/nginx-temp/uwsgi;
    scgi_temp_path $W/nginx-temp/scgi;
$servers}
EOF
    far_do nginx -e "$W/logs/nginx-error.log" -p "$W" -c "$conf" >>"$W/logs/nginx.out" 2>&1 &
}

far_start_dns() {
    [ "$SCN_DNS" = none ] && return 0
    local records=()
    if [ "$SCN_DNS" = server ]; then
        records+=(--host-record="$VEMO_HOST_CORP,${LAB_NAME_ADDRS[0]}"
            --host-record="$VEMO_HOST_TAVI,${LAB_NAME_ADDRS[1]}"
            --host-record="$VEMO_HOST_SEARCH,${LAB_NAME_ADDRS[2]}"
            --host-record="$VEMO_WEB_ORDER_HOST,$LAB_WEB_ORDER")
        [ "$SCN_BOX" = present ] && records+=(--host-record="$VEMO_BOX_HOST,$LAB_BOX")
    fi
    local wpad
    wpad=$(company_dns_records)
    [ -z "$wpad" ] || records+=("$wpad")
    # No upstream and no hosts file; what is not recorded here does not
    # exist: NXDOMAIN for every other name (without --address=/#/ dnsmasq
    # would answer REFUSED). --user= and --group= keep the namespace's user.
    far_do dnsmasq --keep-in-foreground --no-resolv --no-hosts --no-poll --user= --group= \
        --address=/#/ \
        --bind-interfaces --listen-address="$LAB_ROUTER" --port=53 --log-queries \
        --log-facility="$W/logs/dnsmasq.log" --pid-file="$W/dnsmasq.pid" "${records[@]}" \
        >>"$W/logs/dnsmasq.out" 2>&1 &
    FAR_LISTENERS+=("udp $LAB_ROUTER:53")
}

far_start_proxy() {
    [ "$SCN_PROXY" = tinyproxy ] || return 0
    cat >"$W/tinyproxy.conf" <<EOF
Port $LAB_PROXY_PORT
Listen $LAB_ROUTER
Allow $LAB_LAN
Timeout 60
MaxClients 20
LogLevel Info
LogFile "$W/logs/tinyproxy.log"
PidFile "$W/tinyproxy.pid"
EOF
    far_do tinyproxy -d -c "$W/tinyproxy.conf" >>"$W/logs/tinyproxy.out" 2>&1 &
    FAR_LISTENERS+=("tcp $LAB_ROUTER:$LAB_PROXY_PORT")
}

far_start_ras() {
    [ "$SCN_RAS" = off ] && return 0
    local args=(--alias "$LAB_ALIAS" --delay-seconds "$SCN_RAS_DELAY"
        --answer-delay-ms "$(scenario_delay_ms ras)")
    case $SCN_RAS in
        status-500) args+=(--status "500 Internal Server Error") ;;
        no-port) args+=(--no-port) ;;
        no-port-via-alias) args+=(--no-port-via "$LAB_ALIAS") ;;
        mapping-varies) args+=(--vary-port) ;;
        delay-lost) args+=(--lose-delayed) ;;
    esac
    local a p
    for a in "$VEMO_RAS_PRIMARY" "$VEMO_RAS_SECONDARY"; do
        for p in "${LAB_RAS_PORTS[@]}"; do
            args+=(--udp "$a:$p")
            FAR_LISTENERS+=("udp $a:$p")
        done
    done
    args+=(--udp "$LAB_ALIAS:6654")
    FAR_LISTENERS+=("udp $LAB_ALIAS:6654")
    for a in "$VEMO_RAS_PRIMARY" "$VEMO_RAS_SECONDARY" "$LAB_ALIAS"; do
        args+=(--tcp "$a:443")
        FAR_LISTENERS+=("tcp $a:443")
    done
    # shellcheck disable=SC2153 # LAB_DIR is lab/run's
    far_do /usr/bin/python3 "$LAB_DIR/peers/ras_peer.py" "${args[@]}" \
        >>"$W/logs/ras-peer.log" 2>&1 &
}

# A scenario's own peers ("peer:" lines): a command run in the far side,
# with the addresses in its environment (LAB_DIAG, LAB_RAS_PRIMARY, ...).
far_start_extra_peers() {
    local line i=0 proto target port
    for line in "${SCN_PEER_READY[@]}"; do
        read -r proto target <<<"$line"
        port=${target##*:}
        FAR_LISTENERS+=("$proto $(far_address "${target%:*}"):$port")
    done
    for line in "${SCN_PEERS[@]}"; do
        i=$((i + 1))
        (
            export LAB_DIAG=$VEMO_DIAG_SERVER LAB_RAS_PRIMARY=$VEMO_RAS_PRIMARY \
                LAB_RAS_SECONDARY=$VEMO_RAS_SECONDARY LAB_ALIAS LAB_BOX LAB_WEB_ORDER \
                LAB_ROUTER LAB_CLIENT LAB_WORK=$W
            exec nsenter -t "$FAR_PID" -n -m --wd="$LAB_DIR" -- bash -c "$line"
        ) >>"$W/logs/peer-$i.log" 2>&1 &
    done
}

# The upstream firewall: "impair:" lines as nft rules on the far side, for
# traffic from the client. "any" means anything beyond the LAN.
far_firewall() {
    local rules="" line action proto target port addr match
    if [ "$SCN_BOX" = proxy-only ]; then
        rules+="        ip saddr $LAB_CLIENT ip daddr $LAB_BOX tcp dport 8080 drop"$'\n'
    fi
    for line in "${SCN_IMPAIR[@]}"; do
        read -r action proto target port <<<"$line"
        if [ "$action" = nft ]; then
            rules+="        ${line#nft }"$'\n'
            continue
        fi
        match="ip saddr $LAB_CLIENT"
        if [ "$target" = any ]; then
            match+=" ip daddr != $LAB_LAN"
        else
            addr=$(far_address "$target")
            match+=" ip daddr $addr"
        fi
        case $proto in
            tcp | udp) match+=" meta l4proto $proto" ;;
            all) ;;
            *)
                echo "lab: impair: unknown protocol \"$proto\" in: $line" >&2
                exit 1
                ;;
        esac
        [ -n "$port" ] && match+=" th dport $port"
        case $action in
            drop) rules+="        $match drop"$'\n' ;;
            reset) rules+="        $match meta l4proto tcp reject with tcp reset"$'\n' ;;
            reject) rules+="        $match reject"$'\n' ;;
            *)
                echo "lab: impair: unknown action \"$action\" in: $line" >&2
                exit 1
                ;;
        esac
    done
    cat >"$W/firewall.nft" <<EOF
table inet lab {
    chain upstream {
        type filter hook input priority 0; policy accept;
$rules    }
}
EOF
    far_do nft -f "$W/firewall.nft"
}

# Waits until every listener of FAR_LISTENERS is open (30 s at most: the
# machine may be busy with other tests).
far_wait_ready() {
    local i l proto ep open missing
    for i in $(seq 600); do
        open=$(far_do ss -Hlntu | awk '{print $1, $5}')
        missing=""
        for l in "${FAR_LISTENERS[@]}"; do
            read -r proto ep <<<"$l"
            grep -qxF "$proto $ep" <<<"$open" || missing+=" $l"
        done
        [ -z "$missing" ] && return 0
        sleep 0.05
    done
    echo "lab: peers not listening:$missing (see $W/logs)" >&2
    exit 1
}
