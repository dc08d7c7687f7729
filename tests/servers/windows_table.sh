# shellcheck shell=bash
# Its variables (captures, table_hosts, windows_table_heading) are host_table.sh's.
# shellcheck disable=SC2154
# The last part of docs/hosts.md, for the Windows build's hosts under Wine:
# sourced by host_table.sh --windows, whose functions and captures it uses.

# "wine-8.0 (Debian 8.0~repack-4)" as "Wine 8.0 (Debian 8.0~repack-4)"
wine_version=$(wine --version 2>/dev/null | sed 's/^wine-/Wine /') || wine_version=Wine

cat <<EOF
$windows_table_heading

The Windows build, \`Quillorand.exe\` as the zip holds it, served under
$wine_version by the hosts below, with the checks the Linux hosts get
(\`scripts/hostsuite run --windows\`): GET, \`PATH_INFO\`, a POST and one
with a $(thousands "$host_suite_large_post_bytes")-byte body, chunked POSTs, the header block, HEAD, the
longest whole query and the answer past it, and a burst of $host_suite_windows_burst_requests GETs, $host_suite_windows_burst_connections
connections at a time.

- **lighttpd-wine**: Debian's lighttpd on Linux, starting the program
  through Wine's loader (\`deploy/lighttpd-wine.conf\`). The environment
  comes from a Linux process and the output goes through a Linux pipe. Its
  columns show what lighttpd passed to the loader.
- **civetweb-wine**: civetweb, a Windows web server, built with
  mingw-w64 from Debian's source package (\`deploy/windows/civetweb_host.c\`).
  It starts the program itself, with \`CreateProcessA\` and an ANSI
  environment block.
- **go-wine**: Go's \`net/http/cgi\` from Debian's Go, built for Windows
  (\`deploy/windows/go_host.go\`). It starts the program with
  \`CreateProcessW\` and a UTF-16 environment block.

\`scripts/windows_hosts.sh\` builds the two Windows servers, and
\`scripts/serve.sh --windows --server lighttpd|civetweb|go\` serves the
page under each. For those two, the tables show the environment the
program itself read, in the ANSI code page: a Windows stand-in saves it
and then starts the program with it. The *other variables* row names what
each host passed besides the page's variables. Wine adds some of its own to
every Windows process (\`WINELOADER\`, \`WINEDATADIR\`, \`SystemDrive\` and
others); none of them is among the page's.

### A plain GET

The same request as for the Linux hosts.

EOF
table get
cat <<'EOF'

civetweb names itself `mydomain.com` in `SERVER_NAME`: its default
authentication domain, which a real deployment sets.

### A form POST

EOF
table post
cat <<'EOF'

### Query length

As for the Linux hosts: the longest query string each host passes whole,
and its answer to one byte more. civetweb reads a request into a 16 KiB
buffer; Go takes a request line and headers of up to 1 MiB and 4 KiB, and
the program then gets the whole query from its environment block.

EOF
header ""
data_row "longest whole query, bytes" longest
data_row "answer beyond" beyond
cat <<'EOF'

### Bytes past ASCII

What the page shows in the row named, for requests with bytes past ASCII;
a byte past ASCII is written `<XX>`, in hexadecimal. The program writes the
bytes it is given: what they are is the host's doing, in how it decodes the
URL and how it hands the environment over in the ANSI code page
(Windows-1252 here). Go and Wine's loader take UTF-8 and convert it to the
code page, and write `?` for what the code page lacks; civetweb hands the
decoded bytes over as they are, and refuses a raw byte past ASCII in the
URL. On a real Windows server, IIS included, what the page shows depends
in the same way on the server and the system's code page.

EOF
header request
while IFS=$'\t' read -r name request _; do
    label=$request
    [[ $request == x=* ]] && label="?$request"
    label=$(printf '%s' "$label" | perl -pe 's/([\x80-\xff])/sprintf("<%02X>", ord $1)/ge')
    row="| \`$label\` in \`$name\` |"
    for host in "${table_hosts[@]}"; do
        row+=" $(awk -F '\t' -v request="$request" '
            $2 == request { value = $3; found = 1 }
            END {
                if (!found) print "not run"
                else if (value ~ /^status /) print value
                else { gsub(/[|]/, "\\|", value); print "`" value "`" }
            }' "$captures/$host.non-ascii") |"
    done
    echo "$row"
done <"$captures/${table_hosts[0]}.non-ascii"
cat <<EOF

### A Wine bug

Wine's loader in $wine_version mishandles a Unix environment value that
ends in the first byte of a 3- or 4-byte UTF-8 sequence (E9 or F0, say):
it takes the string's terminator into the sequence, so the next variable
runs into that value and is gone from the program's environment. The last
row above shows it under lighttpd-wine, where \`/%E9\` reaches the loader as
a \`PATH_INFO\` ending in the byte E9; a raw E9 at the end of the
User-Agent does the same. C3, 92 and FF at the end do not. It is not the
program's fault, and it does not touch the Windows servers, whose
environment Wine never reads from Linux. So under \`scripts/serve.sh
--windows\` with lighttpd, a variable may be missing from the page after a
value like that; civetweb and Go show the page as a Windows server would.

### What stays unproven

Wine stands in for Windows here, so these are not tested:

- IIS's own variables: \`LOGON_USER\`, \`URL\`, \`SERVER_PORT_SECURE\`, which
  no host here sets (the page shows its marker for them);
- how IIS decodes the URL and converts the environment to the code page;
- IIS's request filtering, impersonation of the client and job objects;
- Microsoft's own msvcrt, in whose place Wine's runs the program.
EOF
