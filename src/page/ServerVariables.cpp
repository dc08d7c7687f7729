/*
 * Prints an HTML table with one row for each entry of a constant list of CGI variables. An entry
 * pairs the name to look up with finished HTML for both sides of the value, so the writer only has
 * to put the escaped value, or a marker, between the two. Values pass from the environment through
 * the escaper into the page stream, and nothing is kept between calls. Write errors stay in the
 * stream, where finish() reports them.
 */
#include "page/ServerVariables.h"

#include "common/HtmlEscape.h"

// The page text is Windows-1252: "\x92" is the right single quotation mark
// and "\xA0" the no-break space.
#define ROW_START "      <tr><td align=right><small>"
// Ends the description cell and opens the value cell in bold, so each row's closing text has to
// begin by ending the bold. It must stay a plain string literal: the compiler joins adjacent
// literals, which makes everything before a value one constant text.
#define VALUE_START "</td><td><small><b>"

// A constant the compiler checks: more rows than serverVariableCount do not
// compile, and a row too few (which would leave an empty entry, its name a
// null pointer to look up) fails the assertion below.
// clang-format off
constexpr ServerVariable serverVariables[serverVariableCount] = {
    {"QUERY_STRING", ROW_START "QUERY_STRING</td><td><small>The information that follows the "
                               "question mark (?) in the URL that referenced this script." VALUE_START},
    {"REMOTE_ADDR", ROW_START "REMOTE_ADDR</td><td><small>The IP address of the client." VALUE_START},
    {"REMOTE_HOST", ROW_START "REMOTE_HOST</td><td><small>The hostname of the client." VALUE_START},
    {"REMOTE_IDENT", ROW_START "REMOTE_IDENT</td><td><small>Remote identifer" VALUE_START},
    {"REMOTE_USER", ROW_START "REMOTE_USER</td><td><small>The user name supplied by the client and "
                              "authenticated by the server." VALUE_START},
    {"SCRIPT_NAME",
     ROW_START "SCRIPT_NAME</td><td><small>The name of the script program being executed." VALUE_START},
    {"SERVER_SOFTWARE", ROW_START "SERVER_SOFTWARE</td><td><small>The name and version of the Web "
                                  "server under which the Internet Server Extension is "
                                  "running." VALUE_START},
    {"SERVER_NAME", ROW_START "SERVER_NAME</td><td><small>The server\x92"
                              "s hostname (or IP address) as it should appear in self-referencing "
                              "URLs." VALUE_START},
    {"SERVER_PROTOCOL", ROW_START "SERVER_PROTOCOL</td><td><small>The name and version of the "
                                  "information-retrieval protocol relating to this request, "
                                  "usually HTTP/1.0." VALUE_START},
    {"SERVER_PORT", ROW_START "SERVER_PORT</td><td><small>The TCP/IP port on which the request was "
                              "received. (Usually 80 for HTML)" VALUE_START},
    {"SERVER_PORT_SECURE", ROW_START "SERVER_PORT_SECURE</td><td><small>The value of 0 or 1. The "
                                     "value 1 indicates the request is on the encrypted "
                                     "port." VALUE_START},
    {"REQUEST_METHOD",
     ROW_START "REQUEST_METHOD</td><td><small>The HTTP request method. (GET/POST)" VALUE_START},
    // This row has always carried a second "</td>" and closes without one.
    {"PATH_INFO",
     ROW_START "PATH_INFO</td></td><td><small>Additional path information, as given by the client. "
               "This comprises the trailing part of the URL after the script name but before the "
               "query string (if any)." VALUE_START,
     "</b></tr>\n"},
    {"PATH_TRANSLATED", ROW_START "PATH_TRANSLATED</td><td><small>The value of PATH_INFO, but with "
                                  "any virtual path name expanded into a directory "
                                  "specification." VALUE_START},
    {"CONTENT_TYPE", ROW_START "CONTENT_TYPE</td><td><small>The content type of the information "
                               "supplied in the body of a POST request." VALUE_START},
    {"CONTENT_LENGTH", ROW_START "CONTENT_LENGTH</td><td><small>The number of bytes that the script "
                                 "can expect to receive from the client." VALUE_START},
    {"HTTP_ACCEPT", ROW_START "HTTP_ACCEPT</td><td><small>Special-case HTTP header. Values of the "
                              "Accept: fields are concatenated, separated by a comma (,)" VALUE_START},
    // The header rows have a plain description cell, without <small>.
    {"HTTP_USER_AGENT", ROW_START "HTTP_USER_AGENT</td><td>Agent" VALUE_START},
    {"HTTP_REFERER", ROW_START "HTTP_REFERER</td><td>Referer" VALUE_START},
    {"HTTP_CONTENT_TYPE", ROW_START "HTTP_CONTENT_TYPE</td><td>Content type (MIME)" VALUE_START},
    {"HTTP_CONTENT_LENGTH", ROW_START "HTTP_CONTENT_LENGTH</td><td>Length" VALUE_START},
    // Looked up by this literal name: the star is not a wildcard.
    {"HTTP_*", ROW_START "HTTP_*</td><td>HTTP Information summary" VALUE_START},
    {"AUTH_TYPE", ROW_START "AUTH_TYPE</td><td><small>The type of authorisation in use. If the user "
                            "name has been authenticated by the server, this will contain Basic. "
                            "Otherwise, it will not be present." VALUE_START},
    {"GATEWAY_INTERFACE", ROW_START "GATEWAY_INTERFACE</td><td><small>The revision of the CGI "
                                    "(Common Gateway Interface) specification with which this "
                                    "server complies." VALUE_START},
    {"LOGON_USER",
     ROW_START "LOGON_USER</td><td><small>The user\x92"
               "s Windows\xA0"
               "NT account." VALUE_START},
    {"URL", ROW_START "URL</td><td><small>The URL of the request" VALUE_START},
};
// clang-format on
static_assert(serverVariables[serverVariableCount - 1].name != nullptr,
              "serverVariableCount is larger than the table's rows");

#undef ROW_START
#undef VALUE_START

// Rows appear in the order of the list, so moving an entry moves its row on the page. There is no
// early exit: once the stream has failed, the remaining rows are still looked up and their bytes
// dropped.
void writeServerVariables(PageStream& page, const Environment& environment) {
    page << "    <font color=#000080 face='Arial'><strong>List of server environment variables "
            "passed to CGI program by the server</strong></font><br><br>\n"
         << "    <table border='1' cellpadding='7' cellspacing='0'>\n";
    // The array's size is part of its type, so the loop needs no end marker. A new variable takes
    // a new entry and a higher serverVariableCount, with no change here.
    for (const ServerVariable& variable : serverVariables) {
        // The visible label is part of this text, not taken from the name field: changing one
        // without the other would show a label that differs from the variable looked up. It goes
        // out unescaped because it is markup itself.
        page << variable.rowText;
        // The pointer is tested, not the text, so an empty value takes this branch and leaves its
        // cell blank. The test also keeps null away from htmlEscape, whose string_view cannot be
        // built from it. For a=1&b=2, seven characters become eleven, as the & turns into a
        // five-character entity. The marker skips the escaper, which would show its tags as text.
        if (const char* value = environment.lookup(variable.name))
            page << htmlEscape(value);
        else
            page << missingValueMarker;
        // Taken from the entry because PATH_INFO closes differently; entries that give no third
        // text get the struct's default.
        page << variable.rowEnd;
    }
    // The end of the table may still sit in the stream's buffer after this returns, until the
    // buffer fills or finish() is called.
    page << "    </table>\n";
}
