// The overall sensitivity of a channel from its station's StationXML
// (FDSN), read with libxml2: the counts a unit of ground motion makes,
// which turns a miniSEED record's counts into acceleration.
//
//   <Network code="CI"> <Station code="MIKB">
//     <Channel code="HNE" locationCode="" startDate="..." endDate="...">
//       <Response> <InstrumentSensitivity>
//         <Value>427685.0769343</Value>
//         <InputUnits><Name>m/s**2</Name></InputUnits>
#include <fcntl.h>
#include <unistd.h>

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "input/formats/readers.h"

namespace vprep {

namespace {

bool named(const xmlNode* n, const char* local) {
    return n->type == XML_ELEMENT_NODE && std::strcmp(reinterpret_cast<const char*>(n->name), local) == 0;
}

std::string attribute(const xmlNode* n, const char* name) {
    xmlChar* v = xmlGetProp(n, reinterpret_cast<const xmlChar*>(name));
    if (!v) return {};
    std::string s(reinterpret_cast<const char*>(v));
    xmlFree(v);
    return s;
}

std::string text_of(const xmlNode* n) {
    xmlChar* v = xmlNodeGetContent(n);
    if (!v) return {};
    std::string s(detail::trim(reinterpret_cast<const char*>(v)));
    xmlFree(v);
    return s;
}

const xmlNode* child(const xmlNode* n, const char* local) {
    for (const xmlNode* c = n->children; c; c = c->next)
        if (named(c, local)) return c;
    return nullptr;
}

// ISO 8601 times compare as text to the second, which is all an epoch
// boundary needs.
std::string to_second(const std::string& t) { return t.substr(0, 19); }

bool epoch_holds(const xmlNode* ch, const std::string& time) {
    if (time.empty()) return true;
    const std::string start = attribute(ch, "startDate"), end = attribute(ch, "endDate");
    const std::string t = to_second(time);
    return (start.empty() || to_second(start) <= t) && (end.empty() || t < to_second(end));
}

struct xml_doc {
    xmlDoc* doc = nullptr;
    ~xml_doc() {
        if (doc) xmlFreeDoc(doc);
    }
};

}  // namespace

std::optional<sensitivity> stationxml_sensitivity(std::string_view xml, const record& rec, std::string& error) {
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
    if (xml.size() > static_cast<std::size_t>(INT32_MAX)) {
        error = "StationXML: too large";
        return std::nullopt;
    }
    xml_doc d;
    d.doc = xmlReadMemory(xml.data(), static_cast<int>(xml.size()), "stationxml", nullptr,
                          XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (!d.doc) {
        const xmlError* e = xmlGetLastError();
        error = "StationXML: not well-formed XML" +
                (e ? ": line " + std::to_string(e->line) + ": " + std::string(detail::trim(e->message ? e->message : ""))
                   : std::string());
        return std::nullopt;
    }
    const xmlNode* root = xmlDocGetRootElement(d.doc);
    const xmlNode* chosen = nullptr;
    for (const xmlNode* net = root ? root->children : nullptr; net; net = net->next) {
        if (!named(net, "Network") || attribute(net, "code") != rec.network) continue;
        for (const xmlNode* sta = net->children; sta; sta = sta->next) {
            if (!named(sta, "Station") || attribute(sta, "code") != rec.station) continue;
            for (const xmlNode* ch = sta->children; ch; ch = ch->next)
                if (named(ch, "Channel") && attribute(ch, "code") == rec.component &&
                    attribute(ch, "locationCode") == rec.location && epoch_holds(ch, rec.start))
                    chosen = ch;  // the last epoch that holds the time
        }
    }
    const std::string name = rec.network + "." + rec.station + "." + rec.location + "." + rec.component;
    if (!chosen) {
        error = "StationXML: no channel " + name + (rec.start.empty() ? "" : " at " + rec.start);
        return std::nullopt;
    }
    const xmlNode* resp = child(chosen, "Response");
    const xmlNode* sens = resp ? child(resp, "InstrumentSensitivity") : nullptr;
    const xmlNode* value = sens ? child(sens, "Value") : nullptr;
    const xmlNode* in = sens ? child(sens, "InputUnits") : nullptr;
    const xmlNode* in_name = in ? child(in, "Name") : nullptr;
    if (!value || !in_name) {
        error = "StationXML: channel " + name + " has no InstrumentSensitivity with a Value and InputUnits";
        return std::nullopt;
    }
    sensitivity s;
    const std::string v = text_of(value);
    const detail::number n = detail::read_number(v);
    if (n.status != detail::number_status::ok || !(n.value > 0.0)) {
        error = "StationXML: channel " + name + ": the sensitivity '" + v + "' is not a number above 0";
        return std::nullopt;
    }
    s.counts_per_unit = n.value;
    s.input_units = text_of(in_name);
    s.unit = units_from_text(s.input_units);
    if (!scale_to_cm_s2(s.unit)) {
        error = "StationXML: channel " + name + " measures " + s.input_units + ", not acceleration";
        return std::nullopt;
    }
    return s;
}

std::string stationxml_beside(const std::string& path, const record& rec) {
    const std::size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    return dir + rec.network + "." + rec.station + ".xml";
}

bool convert_by_stationxml(const std::string& path, record& rec, std::string& error) {
    if (rec.unit != units::counts || path == "-") return true;
    const std::string xml_path = stationxml_beside(path, rec);
    const int fd = ::open(xml_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return true;
        error = xml_path + ": " + std::strerror(errno);
        return false;
    }
    std::string xml;
    char buf[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            xml.append(buf, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = xml_path + ": " + std::strerror(errno);
            ::close(fd);
            return false;
        }
        break;
    }
    ::close(fd);
    const auto s = stationxml_sensitivity(xml, rec, error);
    if (!s) {
        error = xml_path + ": " + error;
        return false;
    }
    const std::size_t slash = xml_path.rfind('/');
    const std::string written = "1/" + short_number(s->counts_per_unit) + " " + units_name(s->unit) +
                                " (" + (slash == std::string::npos ? xml_path : xml_path.substr(slash + 1)) + ")";
    if (auto f = convert_counts(rec, s->counts_per_unit, false, s->unit, written)) {
        error = f->what;
        return false;
    }
    return true;
}

}  // namespace vprep
