// tervalo-maptrip: the stand-in for the navigation program MapTrip that the core's service "MAPTRIP" starts
// (core/system/navigation.cpp). It speaks for the navigation device: it takes the control codes and the
// requests of the Navigation command on descriptor 3, keeps the device's state (its window, the address
// input, the destinations and the route, guidance or simulation) and answers as the device would. What a
// device shows on its screen, the stand-in writes as a line "MapTrip: ..." to its error output (the session's
// terminal).
//
// Messages: see the service. The device's position ("GETPOS") is the start of the route while a simulation
// runs; otherwise that of the GPS receiver, which the stand-in takes from TERVALO_MAPTRIP_GPS ("x y");
// without one no position is known and the answer is empty.
//
// It ends on "STOP" and at the end of its input (the session is gone).
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kLink = 3;
constexpr std::size_t kMaxMessage = 1u << 20;

// One stop of the route or a destination: an address text or a position "#P x y".
struct Stop {
    std::string text;
    bool isPosition = false;
    double x = 0, y = 0;
};

struct Device {
    bool minimized = false, addressInput = false;
    enum { Idle, Guiding, Simulating } mode = Idle;
    std::vector<Stop> destinations; // ADDADDRESS, in order
    std::vector<Stop> route;        // WAYPOINTS, replaced whole
    Stop simulated;                 // where the simulation stands
};

void show(const std::string& line) {
    std::fprintf(stderr, "MapTrip: %s\n", line.c_str());
    std::fflush(stderr);
}

bool readExact(std::string& into, std::size_t n) {
    into.clear();
    char buffer[4096];
    while (into.size() < n) {
        ssize_t r = ::read(kLink, buffer, std::min(sizeof buffer, n - into.size()));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        into.append(buffer, static_cast<std::size_t>(r));
    }
    return true;
}

bool readHead(std::string& head) {
    head.clear();
    for (char c = 0; c != '\n';) {
        ssize_t r = ::read(kLink, &c, 1);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0 || head.size() > 64) return false;
        if (c != '\n') head += c;
    }
    return true;
}

bool answer(bool ok, const std::string& text) {
    std::string message = std::string(ok ? "OK " : "ERR ") + std::to_string(text.size()) + "\n" + text;
    std::size_t at = 0;
    while (at < message.size()) {
        ssize_t w = ::write(kLink, message.data() + at, message.size() - at);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        at += static_cast<std::size_t>(w);
    }
    return true;
}

std::string number(double v) {
    char b[64];
    std::snprintf(b, sizeof b, "%.10g", v);
    return b;
}

Stop stopOf(const std::string& text) {
    Stop s;
    s.text = text;
    double x = 0, y = 0;
    char rest = 0;
    if (std::sscanf(text.c_str(), " #P %lf %lf %c", &x, &y, &rest) == 2) {
        s.isPosition = true;
        s.x = x;
        s.y = y;
    }
    return s;
}

std::string shownStop(const Stop& s) {
    return s.isPosition ? "#P " + number(s.x) + " " + number(s.y) : s.text;
}

// The destination of guidance: the route's end, else the last address entered.
const Stop* destination(const Device& d) {
    if (!d.route.empty()) return &d.route.back();
    if (!d.destinations.empty()) return &d.destinations.back();
    return nullptr;
}

bool control(Device& d, int code, std::string& why) {
    switch (code) {
    case 0: // the service asks whether the program is up
        return true;
    case 3:
    case 4: {
        const Stop* to = destination(d);
        if (!to) {
            why = "Kein Ziel eingegeben";
            return false;
        }
        if (code == 3) {
            d.mode = Device::Guiding;
            show("Zielführung nach " + shownStop(*to));
            return true;
        }
        // The simulation drives the route from its start, or from the GPS position to the destination.
        Stop start;
        if (d.route.size() > 1) {
            start = d.route.front();
        } else if (const char* gps = std::getenv("TERVALO_MAPTRIP_GPS"); gps && *gps) {
            start = stopOf(std::string("#P ") + gps);
        }
        if (!start.isPosition) {
            why = "Keine Startposition für die Simulation";
            return false;
        }
        d.mode = Device::Simulating;
        d.simulated = start;
        show("Simulation von " + shownStop(start) + " nach " + shownStop(*to));
        return true;
    }
    case 7:
        d = Device{};
        show("Neu gestartet");
        return true;
    case 17:
        d.minimized = true;
        show("Fenster minimiert");
        return true;
    case 18:
        d.minimized = false;
        show("Fenster im Vordergrund");
        return true;
    case 24:
        d.minimized = false;
        d.addressInput = true;
        show("Adresseingabe geöffnet");
        return true;
    default:
        why = "Unbekannter Steuercode " + std::to_string(code);
        return false;
    }
}

// "WAYPOINTS 0 text;1 text;...": the stops numbered from 0 in order.
bool waypoints(Device& d, const std::string& list, std::string& why) {
    std::vector<Stop> route;
    std::size_t at = 0;
    while (at < list.size()) {
        std::size_t end = list.find(';', at);
        if (end == std::string::npos) end = list.size();
        std::string entry = list.substr(at, end - at);
        at = end + 1;
        char* after = nullptr;
        long n = std::strtol(entry.c_str(), &after, 10);
        if (after == entry.c_str() || n != static_cast<long>(route.size()) || *after != ' ') {
            why = "Wegpunktliste nicht lesbar: " + entry;
            return false;
        }
        route.push_back(stopOf(after + 1));
    }
    if (route.empty()) {
        why = "Keine Wegpunkte";
        return false;
    }
    d.route = std::move(route);
    show("Route mit " + std::to_string(d.route.size()) + " Wegpunkten bis " + shownStop(d.route.back()));
    return true;
}

bool request(Device& d, const std::string& name, const std::string& text, std::string& reply) {
    if (name == "GETPOS") {
        if (d.mode == Device::Simulating) {
            reply = number(d.simulated.x) + " " + number(d.simulated.y);
        } else if (const char* gps = std::getenv("TERVALO_MAPTRIP_GPS"); gps && *gps) {
            Stop s = stopOf(std::string("#P ") + gps);
            reply = s.isPosition ? number(s.x) + " " + number(s.y) : "";
        } else {
            reply.clear();
        }
        return true;
    }
    if (name == "ADDADDRESS") {
        std::string address = text.compare(0, 11, "ADDADDRESS ") == 0 ? text.substr(11) : text;
        if (address.empty()) {
            reply = "Keine Adresse";
            return false;
        }
        d.destinations.push_back(stopOf(address));
        d.addressInput = false;
        show("Ziel " + std::to_string(d.destinations.size()) + ": " + address);
        reply = text;
        return true;
    }
    if (name == "WAYPOINTS") {
        std::string list = text.compare(0, 10, "WAYPOINTS ") == 0 ? text.substr(10) : text;
        if (!waypoints(d, list, reply)) return false;
        reply = text;
        return true;
    }
    reply = "Unbekannte Anfrage " + name;
    return false;
}

} // namespace

int main() {
    Device device;
    show("Gestartet");
    for (;;) {
        std::string head, body;
        if (!readHead(head)) break;
        char verb[16] = "";
        unsigned long length = 0;
        if (std::sscanf(head.c_str(), "%15s %lu", verb, &length) != 2 || length > kMaxMessage ||
            !readExact(body, length))
            break;
        std::string reply;
        bool ok = false;
        if (std::strcmp(verb, "STOP") == 0) {
            show("Beendet");
            answer(true, "");
            return 0;
        } else if (std::strcmp(verb, "CODE") == 0) {
            char* end = nullptr;
            long code = std::strtol(body.c_str(), &end, 10);
            ok = end != body.c_str() && *end == 0 && control(device, static_cast<int>(code), reply);
            if (!ok && reply.empty()) reply = "Steuercode nicht lesbar";
        } else if (std::strcmp(verb, "REQUEST") == 0) {
            std::size_t nl = body.find('\n');
            ok = nl != std::string::npos && request(device, body.substr(0, nl), body.substr(nl + 1), reply);
            if (!ok && reply.empty()) reply = "Anfrage nicht lesbar";
        } else {
            reply = std::string("Unbekannte Nachricht ") + verb;
        }
        if (!answer(ok, reply)) break;
    }
    return 0;
}
