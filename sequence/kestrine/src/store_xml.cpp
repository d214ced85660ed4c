/*
 * Converts a store to and from its XML text. Reading parses the bytes into a pugixml tree, finds
 * the single root, and builds a StoreData from its children, giving up at the first element that
 * breaks the format, so a caller gets a complete store or none. Attribute readers return nullopt
 * for bad text, and Fields gathers those failures into one flag that is checked once per element.
 * Writing builds a tree in the same shape and serialises it into a string, and it throws if a
 * value has no file form.
 */
#include "store_xml.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <set>
#include <stdexcept>
#include <string_view>

#include <pugixml.hpp>

#include "text.h"
#include "WideUtf8.h"

namespace kestrine {

namespace {

constexpr const char* kRoot = "kestrine";
constexpr const char* kVersion = "1";

// Returns a view into text, so it is valid only as long as the attribute it came from. Text of
// nothing but blanks gives an empty view, which the number readers then refuse.
std::string_view trimmed(const char* text) {
    std::string_view s(text);
    const auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

// Missing attributes reach the readers as null text.
std::optional<double> readDouble(const char* text) {
    if (text == nullptr) return std::nullopt;
    const std::string_view s = trimmed(text);
    double v = 0.0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // The whole trimmed text must be consumed: " 0.5 " reads as 0.5, but "0.5x" stops at the x and
    // fails. The finite check is needed because from_chars accepts "inf" and "nan".
    if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

std::optional<int64_t> readInt(const char* text) {
    if (text == nullptr) return std::nullopt;
    const std::string_view s = trimmed(text);
    int64_t v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // A value beyond 64 bits fails here, while one that fits but is out of range for its field is
    // left to the callers' clamps. "1.0" fails too, as parsing stops at the point.
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
}

// Reads the attributes of one element; any failure makes the file not a store.
class Fields {
public:
    explicit Fields(pugi::xml_node node) : m_node(node) {
        std::set<std::string_view> seen;
        for (pugi::xml_attribute a : node.attributes()) {
            // pugixml accepts repeated attributes and a lookup returns the first, so without this
            // check the later value would be dropped silently.
            if (!seen.insert(a.name()).second) m_ok = false;  // not well-formed XML
        }
    }
    bool ok() const { return m_ok; }

    // Returns 0 on failure, so callers can go on reading but must check ok() before using the
    // result.
    double number(const char* name) {
        return take(readDouble(m_node.attribute(name).as_string(nullptr)), 0.0);
    }
    int64_t integer(const char* name) {
        return take(readInt(m_node.attribute(name).as_string(nullptr)), int64_t{0});
    }
    void optionalNumber(const char* name) {
        // The value is parsed only for its effect on the flag: an absent attribute is fine, a
        // malformed one still fails the element. The number is dropped because tidySequence sets
        // the grid.
        if (m_node.attribute(name)) number(name);
    }
    std::wstring name() {
        // The null default tells a missing attribute from an empty one; both end in failure, the
        // empty one through isValidName.
        const char* text = m_node.attribute("name").as_string(nullptr);
        std::optional<std::wstring> n = text ? fromUtf8(text) : std::nullopt;
        if (n && !isValidName(*n)) n.reset();
        return take(std::move(n), std::wstring());
    }

private:
    // Every reader ends here. The flag is only ever cleared, so one bad attribute cannot be hidden
    // by a good one after it.
    template <class T>
    T take(std::optional<T> v, T fallback) {
        if (v) return std::move(*v);
        m_ok = false;
        return fallback;
    }

    pugi::xml_node m_node;
    bool m_ok = true;
};

std::optional<tbSequence> readSequence(pugi::xml_node parent) {
    tbSequence seq{};
    int k = 0;
    for (pugi::xml_node node : parent.children("step")) {
        // Tested before the write below, so a 33rd step is refused instead of landing past the end
        // of the array.
        if (k == kStepCount) return std::nullopt;
        Fields f(node);
        SequenceStep& s = seq.steps[k++];
        f.optionalNumber("start");
        f.optionalNumber("end");
        s.startPos = clampPosition(f.number("startPos"));
        s.endPos = clampPosition(f.number("endPos"));
        s.active = clampFlag(f.integer("active"));
        s.random = clampFlag(f.integer("random"));
        s.interpIn = clampMode(f.integer("interpIn"));
        s.interpOut = clampMode(f.integer("interpOut"));
        if (!f.ok()) return std::nullopt;
    }
    // Too few steps also fail; missing ones are not filled with defaults.
    if (k != kStepCount) return std::nullopt;
    return tidySequence(seq);
}

std::string formatDouble(double v) {
    // The shortest form of a double takes at most 24 characters, so 32 are enough.
    char buf[32];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    if (ec != std::errc()) throw std::runtime_error("number does not format");
    return std::string(buf, end);
}

void setNumber(pugi::xml_node node, const char* name, double v) {
    node.append_attribute(name).set_value(formatDouble(v).c_str());
}

void writeSequence(pugi::xml_node parent, const tbSequence& seq) {
    // Callers write straight into the current sequence, so its values may be out of range until
    // they are tidied here.
    const tbSequence tidy = tidySequence(seq);
    for (const SequenceStep& s : tidy.steps) {
        pugi::xml_node node = parent.append_child("step");
        setNumber(node, "start", s.start);
        setNumber(node, "startPos", s.startPos);
        setNumber(node, "end", s.end);
        setNumber(node, "endPos", s.endPos);
        node.append_attribute("active").set_value(s.active);
        node.append_attribute("random").set_value(s.random);
        node.append_attribute("interpIn").set_value(s.interpIn);
        node.append_attribute("interpOut").set_value(s.interpOut);
    }
}

void setName(pugi::xml_node node, const std::wstring& name) {
    const std::optional<std::string> utf8 = tamber::utf8FromWide(name);
    // Throwing abandons the whole text before it reaches the file, so a save never replaces the
    // old file with a partial one.
    if (!utf8) throw std::runtime_error("name is not Unicode");
    node.append_attribute("name").set_value(utf8->c_str());
}

struct StringWriter : pugi::xml_writer {
    std::string text;
    void write(const void* data, size_t size) override {
        text.append(static_cast<const char*>(data), size);
    }
};

}  // namespace

std::optional<StoreData> parseStore(std::string_view bytes) {
    pugi::xml_document doc;
    // With parse_escapes alone, character references are expanded but line ends and blanks in
    // attributes are not normalised, so names holding tabs or line breaks keep them.
    if (!doc.load_buffer(bytes.data(), bytes.size(), pugi::parse_escapes, pugi::encoding_utf8)) {
        return std::nullopt;
    }
    pugi::xml_node root;
    for (pugi::xml_node n : doc.children()) {
        if (n.type() != pugi::node_element) continue;
        if (root) return std::nullopt;  // two document elements
        root = n;
    }
    if (!root || std::strcmp(root.name(), kRoot) != 0) return std::nullopt;

    StoreData data;
    Fields top(root);
    // Compared as text, so "1.0" is refused, and so is a missing version, which reads as an empty
    // string.
    if (std::strcmp(root.attribute("version").as_string(), kVersion) != 0) return std::nullopt;
    const double rate = top.number("frameRate");
    data.frameRate = rate > 0.0 ? rate : 0.0;
    const int64_t count = top.integer("frameCount");
    // Clamped before narrowing, so -5 becomes 0 and does not wrap to a huge count.
    data.frameCount = static_cast<unsigned>(std::clamp<int64_t>(count, 0, UINT_MAX));
    if (!top.ok()) return std::nullopt;

    for (pugi::xml_node node : root.children("keyframe")) {
        Fields f(node);
        KeyFrame kf{f.name(), clampPosition(f.number("pos"))};
        if (!f.ok()) return std::nullopt;
        data.keyFrames.push_back(std::move(kf));
    }

    std::set<std::wstring> names;
    for (pugi::xml_node node : root.children("sequence")) {
        Fields f(node);
        std::wstring name = f.name();
        std::optional<tbSequence> seq = readSequence(node);
        // The set takes a copy of the name, which leaves the original free to be moved into data
        // below. Its insert fails on a name already seen.
        if (!f.ok() || !seq || !names.insert(name).second) return std::nullopt;
        data.sequences.push_back({std::move(name), *seq});
    }

    pugi::xml_node current = root.child("current");
    // Exactly one is required: none fails the first test, a second fails the other.
    if (!current || current.next_sibling("current")) return std::nullopt;
    std::optional<tbSequence> seq = readSequence(current);
    if (!seq) return std::nullopt;
    data.current = *seq;
    return data;
}

std::string writeStore(const StoreData& data) {
    pugi::xml_document doc;
    pugi::xml_node decl = doc.append_child(pugi::node_declaration);
    decl.append_attribute("version").set_value("1.0");
    decl.append_attribute("encoding").set_value("UTF-8");

    pugi::xml_node root = doc.append_child(kRoot);
    root.append_attribute("version").set_value(kVersion);
    setNumber(root, "frameRate", data.frameRate);
    root.append_attribute("frameCount").set_value(data.frameCount);
    for (const KeyFrame& kf : data.keyFrames) {
        pugi::xml_node node = root.append_child("keyframe");
        setName(node, kf.name);
        setNumber(node, "pos", kf.position);
    }
    for (const NamedSequence& ns : data.sequences) {
        pugi::xml_node node = root.append_child("sequence");
        setName(node, ns.name);
        writeSequence(node, ns.sequence);
    }
    writeSequence(root.append_child("current"), data.current);

    StringWriter writer;
    doc.save(writer, "  ", pugi::format_indent, pugi::encoding_utf8);
    // The text is a member, not a local variable, so without the move it would be copied.
    return std::move(writer.text);
}

}  // namespace kestrine
