// Program entry: reads the arguments, then runs the one EditorApp.
#include <cstdio>
#include <string>
#include <vector>

#include <wx/init.h>

#include "CommandLine.h"
#include "EditorApp.h"
#include "PrepareCommand.h"

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + (argc > 0 ? argc : 0));
    const CommandLine command = ParseCommandLine(args);
    switch (command.action) {
    case CommandLine::Action::Help: std::fputs(UsageText().c_str(), stdout); return 0;
    case CommandLine::Action::Version: std::fputs(VersionText().c_str(), stdout); return 0;
    case CommandLine::Action::Error:
        std::fprintf(stderr, "tamber: %s\n", command.error.c_str());
        return 2;
    case CommandLine::Action::Prepare: {
        // Before the toolkit: no display is needed or touched.
        prepare::Request request;
        request.input = command.prepareInput;
        request.output = command.prepareOutput;
        request.quality =
            command.isHighQuality ? prepare::Quality::High : prepare::Quality::Standard;
        return prepare::RunPrepareCommand(request);
    }
    case CommandLine::Action::Run: break;
    }

    auto* app = new EditorApp;  // owned and deleted by the toolkit
    app->SetStartFile(command.file);
    wxApp::SetInstance(app);
    // The arguments were ours alone: the toolkit gets none to interpret.
    char fallbackName[] = "tamber";
    char* toolkitArgv[] = {argc > 0 ? argv[0] : fallbackName, nullptr};
    int toolkitArgc = 1;
    return wxEntry(toolkitArgc, toolkitArgv);
}
