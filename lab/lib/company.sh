# shellcheck shell=bash
# Company networks: where the client's desktop keeps its proxy (the
# variables, GNOME's or KDE's settings, a PAC script, WPAD), a squid that
# asks the user to sign in (Basic, Digest, NTLM, Negotiate) and the Kerberos
# realm behind Negotiate. Sourced by lab/run after peers.sh; every peer runs
# in the far side, every setting in the run's own directory.

LAB_REALM=LAB.EXAMPLE
LAB_PROXY_USER=alice
LAB_PROXY_PASSWORD=lab-secret-7
# The proxy a PAC script names when the scenario wants one that is not
# there: the router's address, a port nothing listens on.
LAB_DEAD_PROXY_PORT=3129

company_is_squid() {
    [[ $SCN_PROXY == squid* ]]
}

# The squid of the scenario: open, or asking for one scheme. squid will not
# run as root and cannot drop to its own user in a namespace that maps one
# user only: a nested user namespace gives it an unprivileged user id.
far_start_squid() {
    company_is_squid || return 0
    local auth=""
    case $SCN_PROXY in
        squid-basic)
            printf '%s:%s\n' "$LAB_PROXY_USER" "$(openssl passwd -1 "$LAB_PROXY_PASSWORD")" \
                >"$W/squid-passwd"
            auth="auth_param basic program /usr/lib/squid/basic_ncsa_auth $W/squid-passwd"
            auth+=$'\n'"auth_param basic realm lab proxy"
            ;;
        squid-digest)
            printf '%s:%s\n' "$LAB_PROXY_USER" "$LAB_PROXY_PASSWORD" >"$W/squid-digest"
            auth="auth_param digest program /usr/lib/squid/digest_file_auth $W/squid-digest"
            auth+=$'\n'"auth_param digest realm lab proxy"
            ;;
        squid-ntlm)
            # squid's fake helper runs NTLM's three messages and takes any
            # user name and password: no Samba domain behind it.
            auth="auth_param ntlm program /usr/lib/squid/ntlm_fake_auth"
            ;;
        squid-negotiate)
            auth="auth_param negotiate program /usr/lib/squid/negotiate_kerberos_auth"
            auth+=" -k $W/squid.keytab -s HTTP/$LAB_ROUTER@$LAB_REALM"
            ;;
    esac
    local access="http_access allow lan"
    [ -n "$auth" ] && access=$'acl signed proxy_auth REQUIRED\nhttp_access allow lan signed'
    {
        echo "http_port $LAB_ROUTER:$LAB_PROXY_PORT"
        echo "pid_filename $W/squid.pid"
        echo "cache_log $W/logs/squid-cache.log"
        echo "access_log stdio:$W/logs/squid-access.log"
        echo "cache deny all"
        echo "cache_mem 8 MB"
        echo "pinger_enable off"
        echo "netdb_filename none"
        echo "shutdown_lifetime 0 seconds"
        [ -z "$auth" ] || echo "$auth"
        echo "acl lan src $LAB_LAN"
        echo "$access"
        echo "http_access deny all"
    } >"$W/squid.conf"
    # A kept run directory holds the last run's PID file, whose number a
    # process of this run's PID namespace may well have: squid would take it
    # for a squid already running and end.
    rm -f "$W/squid.pid"
    far_do unshare -U --map-user=13 --map-group=13 squid -N -f "$W/squid.conf" \
        >>"$W/logs/squid.out" 2>&1 &
    FAR_LISTENERS+=("tcp $LAB_ROUTER:$LAB_PROXY_PORT")
}

# company_krb5_conf FILE: the realm on the router, and nothing looked up in
# DNS (the proxy's principal is named by its address).
company_krb5_conf() {
    printf '%s\n' "[libdefaults]" "    default_realm = $LAB_REALM" \
        "    dns_lookup_kdc = false" "    dns_lookup_realm = false" "    rdns = false" \
        "    dns_canonicalize_hostname = false" "[realms]" "    $LAB_REALM = {" \
        "        kdc = $LAB_ROUTER:88" "    }" >"$1"
}

# The realm of a Negotiate scenario: a KDC of its own on the router, the
# user and the proxy's service principal, the proxy's keytab.
far_start_kdc() {
    [ "$SCN_PROXY" = squid-negotiate ] || return 0
    company_krb5_conf "$W/krb5.conf"
    printf '%s\n' "[kdcdefaults]" "    kdc_listen = $LAB_ROUTER:88" \
        "    kdc_tcp_listen = $LAB_ROUTER:88" "[realms]" "    $LAB_REALM = {" \
        "        database_name = $W/kdc/principal" "        key_stash_file = $W/kdc/stash" \
        "        acl_file = $W/kdc/kadm5.acl" "    }" "[logging]" \
        "    kdc = FILE:$W/logs/kdc.log" >"$W/kdc.conf"
    # A new realm at every run: kdb5_util will not create it over a kept
    # run directory's database.
    rm -rf "$W/kdc" "$W/squid.keytab" "$W/kdc.pid"
    mkdir -p "$W/kdc"
    (
        # shellcheck disable=SC2030 # for the realm's own tools alone
        export KRB5_CONFIG=$W/krb5.conf KRB5_KDC_PROFILE=$W/kdc.conf
        {
            kdb5_util create -s -r "$LAB_REALM" -P lab-master-key
            kadmin.local -q "addprinc -pw $LAB_PROXY_PASSWORD $LAB_PROXY_USER"
            kadmin.local -q "addprinc -randkey HTTP/$LAB_ROUTER"
            kadmin.local -q "ktadd -k $W/squid.keytab HTTP/$LAB_ROUTER"
        } >"$W/logs/kdc-setup.log" 2>&1
        far_do krb5kdc -n -P "$W/kdc.pid" >>"$W/logs/kdc.out" 2>&1 &
    )
    FAR_LISTENERS+=("udp $LAB_ROUTER:88" "tcp $LAB_ROUTER:88")
}

# The PAC script (and WPAD's wpad.dat) on the router's web server, when the
# scenario's setting names one: an nginx server block.
company_nginx_servers() {
    case $SCN_PROXY_FROM in
        *-pac | *-wpad) ;;
        *) return 0 ;;
    esac
    local target=$LAB_ROUTER:$LAB_PROXY_PORT
    [ "$SCN_PAC_PROXY" = dead ] && target=$LAB_ROUTER:$LAB_DEAD_PROXY_PORT
    mkdir -p "$W/www-router"
    printf 'function FindProxyForURL(url, host) {\n    return "PROXY %s";\n}\n' "$target" |
        tee "$W/www-router/proxy.pac" >"$W/www-router/wpad.dat"
    printf 'server { listen %s:80; root %s;' "$LAB_ROUTER" "$W/www-router"
    printf ' types { application/x-ns-proxy-autoconfig pac dat; } }\n'
}

company_listeners() {
    case $SCN_PROXY_FROM in
        *-pac | *-wpad) FAR_LISTENERS+=("tcp $LAB_ROUTER:80") ;;
    esac
}

# WPAD's name in the LAN's name server.
company_dns_records() {
    [ "$SCN_PROXY_FROM" = gnome-wpad ] && echo "--host-record=wpad,$LAB_ROUTER"
    return 0
}

# The client's proxy setting: variables, or a desktop session with its
# settings in the run's own configuration directory.
company_client_settings() {
    [ "$SCN_PROXY" = none ] && return 0
    local user="" password=""
    case $SCN_PROXY_CREDENTIALS in
        right) user=$LAB_PROXY_USER password=$LAB_PROXY_PASSWORD ;;
        wrong) user=$LAB_PROXY_USER password=not-the-password ;;
        ticket)
            company_krb5_conf "$W/krb5.conf"
            # shellcheck disable=SC2031 # the program's, not the KDC's
            export KRB5_CONFIG=$W/krb5.conf KRB5CCNAME=FILE:$W/krb5cc
            echo "$LAB_PROXY_PASSWORD" | kinit "$LAB_PROXY_USER@$LAB_REALM" \
                >"$W/logs/kinit.log" 2>&1
            ;;
    esac
    local credentials=""
    [ -n "$user" ] && credentials="$user:$password@"
    local config=$W/desktop-config
    case $SCN_PROXY_FROM in
        env)
            export http_proxy="http://$credentials$LAB_ROUTER:$LAB_PROXY_PORT"
            ;;
        gnome | gnome-pac | gnome-wpad)
            mkdir -p "$config/glib-2.0/settings"
            {
                echo "[system/proxy]"
                case $SCN_PROXY_FROM in
                    gnome) echo "mode='manual'" ;;
                    gnome-pac) printf '%s\n' "mode='auto'" \
                        "autoconfig-url='http://$LAB_ROUTER/proxy.pac'" ;;
                    gnome-wpad) echo "mode='auto'" ;;
                esac
                printf '%s\n' "" "[system/proxy/http]" "host='$LAB_ROUTER'" "port=$LAB_PROXY_PORT"
                if [ -n "$user" ]; then
                    printf '%s\n' "use-authentication=true" "authentication-user='$user'" \
                        "authentication-password='$password'"
                fi
            } >"$config/glib-2.0/settings/keyfile"
            # What a GNOME session sets: libproxy 0.4 looks at
            # DESKTOP_SESSION, 0.5 at XDG_CURRENT_DESKTOP.
            export XDG_CURRENT_DESKTOP=GNOME XDG_SESSION_DESKTOP=gnome DESKTOP_SESSION=gnome \
                GSETTINGS_BACKEND=keyfile XDG_CONFIG_HOME=$config
            ;;
        kde | kde-pac)
            mkdir -p "$config"
            {
                echo "[Proxy Settings]"
                if [ "$SCN_PROXY_FROM" = kde ]; then
                    printf '%s\n' "ProxyType=1" \
                        "httpProxy=http://$credentials$LAB_ROUTER $LAB_PROXY_PORT"
                else
                    printf '%s\n' "ProxyType=2" "Proxy Config Script=http://$LAB_ROUTER/proxy.pac"
                fi
            } >"$config/kioslaverc"
            # What a Plasma session sets: libproxy 0.4 looks at
            # KDE_FULL_SESSION (and reads the file with the kreadconfig of
            # KDE_SESSION_VERSION), 0.5 at XDG_CURRENT_DESKTOP. The release's
            # Plasma: 5 where kreadconfig5 is installed, else 6.
            local plasma=6
            command -v kreadconfig5 >/dev/null 2>&1 && plasma=5
            export XDG_CURRENT_DESKTOP=KDE XDG_SESSION_DESKTOP=KDE DESKTOP_SESSION=plasma \
                KDE_FULL_SESSION=true KDE_SESSION_VERSION=$plasma XDG_CONFIG_HOME=$config
            ;;
    esac
    if [ "$SCN_PAC_RUNNER" = missing ]; then
        # The package as it was: libproxy with its desktop modules but no
        # PAC runner.
        mkdir -p "$W/px-modules"
        local m
        for m in /usr/lib/*/libproxy/*/modules/config_*.so; do
            ln -sf "$m" "$W/px-modules/"
        done
        export PX_MODULE_PATH=$W/px-modules
    fi
}

# What the JSON report in BUNDLE says about the proxied requests, one line
# each: "REQUEST SOURCE MODE PROXY STATUS" (- for null).
company_proxy_report() {
    python3 - "$1" <<'PY' 2>&1
import json, sys, tarfile
with tarfile.open(sys.argv[1], "r:gz") as t:
    r = json.load(t.extractfile("vemochecker-support/report.json"))
for p in r.get("proxy", []):
    print(" ".join(str(x) if x is not None else "-" for x in
                   (p["request"], p["source"], p["mode"], p["proxy"], p["status"])))
PY
}

# Adds to lab/run's problems what the JSON report's proxy entries
# (proxy-report:) and the log's warning entries about the proxy
# (log-warning:, none when a scenario with a proxy report names none) do
# not show as the scenario expects.
company_check_report() {
    [ ${#SCN_PROXY_REPORT[@]} -gt 0 ] || [ ${#SCN_LOG_WARNINGS[@]} -gt 0 ] || return 0
    local have want
    if [ ${#SCN_PROXY_REPORT[@]} -gt 0 ]; then
        have=$(company_proxy_report "$W/bundle.tar.gz")
        want=$(printf '%s\n' "${SCN_PROXY_REPORT[@]}")
        if [ "$have" != "$want" ]; then
            problems+=("JSON proxy: expected: ${want//$'\n'/ | }"
                "        got:      ${have//$'\n'/ | }")
        fi
    fi
    local warnings w
    # shellcheck disable=SC2154 # log is lab/run's
    warnings=$(grep -F '[warning]' "$log" | grep -F 'Proxy' || true)
    for w in "${SCN_LOG_WARNINGS[@]}"; do
        grep -qF -- "$w" <<<"$warnings" || problems+=("log: no proxy warning with: $w")
    done
    if [ ${#SCN_LOG_WARNINGS[@]} -eq 0 ] && [ -n "$warnings" ]; then
        problems+=("log: a proxy warning where none was expected: ${warnings%%$'\n'*}")
    fi
}
