// Page assembly: three passes of placeholder replacement over a carried template.
#include "service/pages.h"

#include "platform/platform.h"
#include "service/app.h"
#include "service/json.h"

#include <algorithm>

namespace svc {
namespace fs = std::filesystem;

// Turns a page template into a finished page and holds print jobs by id. An Assets table gives the
// texts as views, either of storage that lives elsewhere or of a map it owns after reading a
// folder. fillPage looks texts up there and runs replaceAll three times, so placeholders inside
// inserted texts are met by a later pass. JobStore is separate: two maps and a byte total that
// change together under one mutex, with old jobs dropped while a new one is filed.
std::string base64(std::string_view in) {
    static constexpr char abc[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((in.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= in.size(); i += 3) {
        // The casts keep bytes above 127 from sign-extending where char is signed. v then stays
        // within 24 bits, so v >> 18 needs no mask to stay inside the table.
        const unsigned v = (unsigned char)in[i] << 16 | (unsigned char)in[i + 1] << 8 | (unsigned char)in[i + 2];
        out += abc[v >> 18];
        out += abc[(v >> 12) & 63];
        out += abc[(v >> 6) & 63];
        out += abc[v & 63];
    }
    // One or two bytes are left over, padded with zero bits: "Ma" gives the indexes 19, 22 and 4,
    // so "TWE" and one "=".
    if (const std::size_t rest = in.size() - i; rest > 0) {
        unsigned v = (unsigned char)in[i] << 16;
        if (rest == 2) v |= (unsigned char)in[i + 1] << 8;
        out += abc[v >> 18];
        out += abc[(v >> 12) & 63];
        out += rest == 2 ? abc[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::string replaceAll(std::string_view text,
                       std::initializer_list<std::pair<std::string_view, std::string_view>> table) {
    return replaceAll(text, std::span(table.begin(), table.size()));
}

// Only places where "__" stands are compared with the table, so every name must begin with it. The
// text between hits is copied in one piece, from the end of the last hit.
std::string replaceAll(std::string_view text, std::span<const std::pair<std::string_view, std::string_view>> table) {
    std::string out;
    out.reserve(text.size());
    std::size_t from = 0;
    for (std::size_t at = text.find("__"); at != std::string_view::npos; at = text.find("__", at)) {
        const std::pair<std::string_view, std::string_view>* hit = nullptr;
        for (const auto& entry : table)
            if (text.substr(at, entry.first.size()) == entry.first) { hit = &entry; break; }
        if (!hit) {
            // Steps by one character, not two: in "___CORE__" the name begins at the second
            // underscore.
            ++at;
            continue;
        }
        out.append(text, from, at - from);
        out += hit->second;
        at += hit->first.size();
        from = at;
    }
    out.append(text, from);
    return out;
}

namespace {

// The build's step for texts: every @SITE_URL@, left to right, becomes the site address.
std::string withSite(std::string_view text, std::string_view siteUrl) {
    constexpr std::string_view mark = "@SITE_URL@";
    std::string out;
    std::size_t from = 0;
    // The search resumes in the source text after the mark, so a mark inside siteUrl itself would
    // not be expanded.
    for (std::size_t at = text.find(mark); at != std::string_view::npos; at = text.find(mark, from)) {
        out.append(text, from, at - from);
        out += siteUrl;
        from = at + mark.size();
    }
    out.append(text, from);
    return out;
}

}  // namespace

Assets::Assets(std::initializer_list<std::pair<std::string_view, std::string_view>> named) {
    for (const auto& [name, bytes] : named) add(name, bytes);
}

// Keeps a view of bytes, not a copy, so their storage must outlive the table. A name added twice
// keeps the later bytes.
void Assets::add(std::string_view name, std::string_view bytes) { views_.insert_or_assign(std::string(name), bytes); }

std::string_view Assets::operator[](std::string_view name) const {
    const auto it = views_.find(name);
    return it == views_.end() ? std::string_view() : it->second;
}

std::vector<std::string> Assets::names() const {
    std::vector<std::string> out;
    for (const auto& entry : views_) out.push_back(entry.first);
    return out;
}

Assets Assets::read(const fs::path& web, std::string_view siteUrl) {
    // The views made below point into this map. It is shared, so copies of the table keep the
    // strings alive, and handing over the pointer moves none of them.
    auto texts = std::make_shared<std::map<std::string, std::string, std::less<>>>();
    auto textOf = [&](const fs::path& p, bool substitute) -> std::optional<std::string> {
        auto bytes = platform::readFile(p);
        if (bytes && substitute) *bytes = withSite(*bytes, siteUrl);
        return bytes;
    };
    // The names of a folder's files of one kind, in the order of their bytes, as the build sorts.
    auto filesOf = [](const fs::path& folder, std::initializer_list<std::string_view> kinds) {
        std::vector<std::string> names;
        std::error_code ec;
        // The error_code forms do not throw for a missing or unreadable folder: the list just
        // ends, perhaps empty.
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            const std::string name = platform::toUtf8(it->path().filename());
            for (const auto kind : kinds)
                if (name.size() > kind.size() && name.ends_with(kind)) names.push_back(name);
        }
        // A directory is listed in no set order; sorting keeps the joined screens the same from
        // run to run.
        std::sort(names.begin(), names.end());
        return names;
    };
    for (const auto& name : filesOf(web, {".html", ".css", ".js", ".png"}))
        if (auto bytes = textOf(web / platform::fromUtf8(name), !name.ends_with(".png")))
            texts->insert_or_assign(name, std::move(*bytes));
    for (const std::string_view kind : {"js", "css"}) {
        std::string joined;
        for (const auto& name : filesOf(web / "screens", {kind == "js" ? ".js" : ".css"})) {
            auto bytes = platform::readFile(web / "screens" / platform::fromUtf8(name));
            if (!bytes) continue;
            joined += kind == "js" ? "// ---- screens/" + name + " ----\n" : "/* ---- screens/" + name + " ---- */\n";
            joined += *bytes;
            joined += '\n';
        }
        // Set even when there are no screens, then as an empty text. It replaces a file of the
        // same name found directly in web.
        texts->insert_or_assign("screens." + std::string(kind), withSite(joined, siteUrl));
    }
    Assets a;
    for (const auto& [name, bytes] : *texts) a.add(name, bytes);
    a.owned_ = std::move(texts);
    return a;
}

Assets Assets::fromFolder(fs::path web, std::string siteUrl) {
    Assets a;
    a.folder_ = std::move(web);
    a.siteUrl_ = std::move(siteUrl);
    return a;
}

// A folder table is read anew at each call, so the caller must hold the result for as long as it
// uses views from it.
Assets Assets::at() const { return fromDisk() ? read(folder_, siteUrl_) : *this; }

std::string fillPage(const Assets& a, std::string_view token, std::string_view tmpl,
                     const std::optional<std::string>& data) {
    // A text missing from the table gives an empty view, so its placeholder simply vanishes from
    // the page.
    std::pair<std::string_view, std::string_view> inserted[std::size(insertedAssets)];
    for (std::size_t i = 0; i < std::size(insertedAssets); ++i)
        inserted[i] = {insertedAssets[i].first, a[insertedAssets[i].second]};
    const std::string first = replaceAll(tmpl, inserted);
    const std::string second = replaceAll(first, {{"__SIG__", a["sig.html"]}});
    const std::string emblem = "data:image/png;base64," + base64(a["emblem.png"]);
    const std::string logo = "data:image/png;base64," + base64(a["logo.png"]);
    // Data goes in with the last pass, so a "__TITLE__" typed inside it stays as it is. The
    // strings here are named locals because the table holds only views of them.
    const std::string dataValue = scriptSafe(data ? std::string_view(*data) : std::string_view("null"));
    return replaceAll(second, {{"__TOKEN__", token},
                               {"__EMBLEM__", emblem},
                               {"__LOGO__", logo},
                               {"__TITLE__", app::productName},
                               {"__VERSION__", app::version},
                               {"__APPID__", app::appId},
                               {"__DATA__", dataValue}});
}

std::size_t JobStore::cost(const std::optional<std::string>& data) { return 256 + (data ? data->size() : 0); }

std::string JobStore::addJob(std::optional<std::string> data, std::chrono::steady_clock::time_point now) {
    const std::size_t c = cost(data);
    // Refused before anything is dropped; this also ensures that emptying the store always makes
    // enough room below.
    if (!fits(c)) return {};
    std::string id = app::newID();
    if (id.empty()) return id;
    std::lock_guard g(lock_);
    // Removes a job from both maps and the total. The order is read before jobs_.erase, which
    // destroys the entry.
    auto drop = [&](std::map<std::string, Held, std::less<>>::iterator it) {
        bytes_ -= it->second.cost;
        byOrder_.erase(it->second.order);
        jobs_.erase(it);
    };
    // The iterator moves on before the drop, which would invalidate it. After the expired jobs,
    // the oldest go until the new one fits: with a limit of 1000, 900 held and a cost of 300, at
    // least 200 must go.
    for (auto it = jobs_.begin(); it != jobs_.end();) {
        const auto here = it++;
        if (now - here->second.job.made > maxAge) drop(here);
    }
    while (!byOrder_.empty() && bytes_ + c > maxBytes_) drop(jobs_.find(byOrder_.begin()->second));
    // An id already in use is dropped first; overwriting it would leave its old cost in the total
    // and a stale entry in byOrder_.
    if (const auto same = jobs_.find(id); same != jobs_.end()) drop(same);
    const std::uint64_t order = next_++;
    jobs_[id] = Held{Job{std::move(data), now}, order, c};
    byOrder_[order] = id;
    bytes_ += c;
    return id;
}

// Gives a copy made under the lock, so the caller's job stays valid if another thread drops the
// stored one.
std::optional<Job> JobStore::getJob(const std::string& id) const {
    std::lock_guard g(lock_);
    const auto it = jobs_.find(id);
    if (it == jobs_.end()) return std::nullopt;
    return it->second.job;
}

std::size_t JobStore::size() const {
    std::lock_guard g(lock_);
    return jobs_.size();
}

std::size_t JobStore::bytes() const {
    std::lock_guard g(lock_);
    return bytes_;
}

}  // namespace svc
