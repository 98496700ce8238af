#pragma once

class QComboBox;

// The register areas as the diagnostic windows offer them: "Parameter", "ParameterEEPROM",
// "Operation", "Information", "Monitor", "Trace" with the area numbers 0 to 5 as item data.
// The names are the drive's own and stay untranslated. GUI thread.
void fillRegAreaCombo(QComboBox *combo);
