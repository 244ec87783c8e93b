/*
 * Recognises catalogue names that are PostgreSQL connection URIs, checks them with libpq before
 * use, and flattens libpq's multi-line messages into one line. checkServerCatalogueName loads
 * libpq first and lets PQconninfoParse judge the syntax. It refuses a URI with a non-empty
 * password, and reports a parse error through oneLineMessage.
 */
#include "store/CatalogueName.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string_view>

#include "store/LibPq.h"

namespace tagsmith {

namespace {

// Matched only at the start of the name, and only in this lower case.
constexpr const char* kUriPrefixes[] = {"postgresql://", "postgres://"};

} // namespace

std::string oneLineMessage(const char* message)
{
    std::string text;
    // A null message gives an empty string, and each run of line feeds, tabs and spaces becomes
    // one space. For example, "connection refused\n\tIs the server running?\n" becomes "connection
    // refused; Is the server running?": the last line feed is followed by nothing, so it adds only
    // a space, which is dropped.
    for (const char* c = message ? message : ""; *c; ++c) {
        const bool blank = *c == '\n' || *c == '\t' || *c == ' ';
        if (!blank) {
            text += *c;
            continue;
        }
        // A line break between two sentences becomes "; ".
        if (*c == '\n' && c[1] != '\0' && !text.empty() && text.back() != ' ' &&
            std::string_view(".:;,").find(text.back()) == std::string_view::npos)
            text += ';';
        if (!text.empty() && text.back() != ' ')
            text += ' ';
    }
    if (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

bool isServerCatalogueName(const std::string& name)
{
    return std::any_of(std::begin(kUriPrefixes), std::end(kUriPrefixes),
                       [&](const char* prefix) { return name.rfind(prefix, 0) == 0; });
}

Status checkServerCatalogueName(const std::string& uri)
{
    if (Status loaded = loadLibPq(); !loaded)
        return loaded;
    char* error = nullptr;
    // libpq allocates the option array and any error text, and both are released with libpq's own
    // free functions before returning.
    PQconninfoOption* options = pq().PQconninfoParse(uri.c_str(), &error);
    if (!options) {
        Status failed =
            Status::failure("The catalogue name " + uri + " is not a PostgreSQL connection URI: " +
                            (error ? oneLineMessage(error) : std::string("out of memory")));
        pq().PQfreemem(error);
        return failed;
    }
    bool password = false;
    // The array ends at an entry with a null keyword. A password key given with an empty value
    // does not count.
    for (const PQconninfoOption* option = options; option->keyword; ++option)
        password = password || (std::strcmp(option->keyword, "password") == 0 && option->val && *option->val);
    pq().PQconninfoFree(options);
    // The URI is not repeated: it holds the password.
    if (password)
        return Status::failure(
            "The catalogue's PostgreSQL URI carries a password; remove it and put the password "
            "in libpq's password file (~/.pgpass, or the file PGPASSFILE names)");
    return {};
}

} // namespace tagsmith
