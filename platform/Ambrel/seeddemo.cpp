// ambrel-seed-demo <server>: gives the print-server library a demo server
// under $HALVO_SIM_ROOT/<server>/ unless that server exists already. The
// client credential it accepts is read from the first line of standard
// input (never from the command line, so that it stays out of process
// lists).
#include <iostream>
#include <string>

#include "platform/Ambrel/ambrelcontrol.h"

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::cerr << "usage: ambrel-seed-demo <server>   (credential on standard input)\n";
        return 2;
    }
    const std::string server = argv[1];
    if (ambrel::SimulationRoot().empty()) {
        std::cerr << "ambrel-seed-demo: HALVO_SIM_ROOT is not set\n";
        return 1;
    }
    if (!ambrel::IsValidServerName(server)) {
        std::cerr << "ambrel-seed-demo: not a usable server name\n";
        return 1;
    }
    std::string credential;
    if (!std::getline(std::cin, credential) || credential.empty()) {
        std::cerr << "ambrel-seed-demo: no credential on standard input\n";
        return 1;
    }
    if (ambrel::ReadServer(server)) {
        std::cout << "Demo server " << server << " exists already.\n";
        return 0;
    }
    ambrel::ServerState state;
    ambrel::SetCredential(state, credential);
    state.devices = {"Press1"};
    state.prettyDevices = {"Demo Press"};
    state.internalAddress = "172.30.0.1";
    state.settings["EXTENDEDBLACK"] = {"OFF", "BLACKNORMAL"};
    state.labels["en_US"] = {{"OFF", "Off"}, {"BLACKNORMAL", "Normal black"}};
    state.labels["de_DE"] = {{"OFF", "Aus"}, {"BLACKNORMAL", "Normales Schwarz"}};
    state.colourProperties["SYSTEM.ARCH.VERSION.FCAL"] = "3.0";
    state.ppds["en_US"] = "*PPD-Adobe: \"4.3\"\n*ModelName: \"Demo Press\"\n";
    state.progress = {0, 25, 50, 75, 100};
    state.processedGoalData = "MEASDSC=FOGRA39\n";
    if (!ambrel::SeedServer(server, state)) {
        std::cerr << "ambrel-seed-demo: the server state could not be written\n";
        return 1;
    }
    std::cout << "Demo server " << server << " seeded.\n";
    return 0;
}
