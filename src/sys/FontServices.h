// The system's font lookup handed down to the font engine in imaging.
#pragma once

// Registers the system's font services with the font engine; SYST::Configure
// calls it once the executable's folder is known.
void ConnectFontServices();
