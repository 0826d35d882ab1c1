// The installed IE engine's major version.
#pragma once

// The major version of the engine's mshtml.dll in the system folder, else of
// iexplore.exe under Program Files; 0 when neither gives one. Computed once
// per process.
int GetIEMajorVersion();

// The leading decimal number of the file's product version ("11.00.19041.1"
// gives 11); 0 on any failure.
int GetFileMajorVersion(const wchar_t* path);

// The leading decimal number of a version text, 0 when it starts with no
// digit; bounded so that a very long run of digits cannot overflow.
int LeadingVersionNumber(const wchar_t* text);
