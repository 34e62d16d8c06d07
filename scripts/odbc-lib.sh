# Sourced: helpers for ODBC data sources.

# The driver library of an odbcinst.ini entry, else a search of the usual folders.
rq_odbc_driver_path() {
    local section="$1" file="$2" p
    p="$(odbcinst -q -d -n "$section" 2>/dev/null | sed -n 's/^Driver=//p' | head -n1)"
    if [ -n "$p" ] && [ "${p#/}" = "$p" ]; then
        p="$(ls /usr/lib/*/odbc/"$p" /usr/lib/odbc/"$p" 2>/dev/null | head -n1)"
    fi
    if [ -z "$p" ] || [ ! -f "$p" ]; then
        p="$(ls /usr/lib/*/odbc/"$file" /usr/lib/odbc/"$file" /usr/lib64/"$file" 2>/dev/null | head -n1)"
    fi
    [ -n "$p" ] && [ -f "$p" ] && echo "$p"
}

