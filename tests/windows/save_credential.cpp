// Saves a login in the Credential Manager of the Windows user it runs as,
// the way a person does in the control panel's "Windows Credentials" for a
// proxy: a generic credential whose target name is the proxy's host:port,
// its password stored as Windows stores one (UTF-16, without a terminator).
//
//   save_credential TARGET USER PASSWORD
//
// Exit status 0 when it was saved, 1 on a failure (with the system's error
// code on standard error), 2 on wrong arguments.

#include <cstdio>
#include <cwchar>

// wincred.h uses what windows.h declares.
// clang-format off
#include <windows.h>
#include <wincred.h>
// clang-format on

int wmain(int argc, wchar_t** argv) {
    if (argc != 4) {
        std::fputs("usage: save_credential TARGET USER PASSWORD\n", stderr);
        return 2;
    }
    wchar_t* password = argv[3];
    CREDENTIALW credential{};
    credential.Type = CRED_TYPE_GENERIC;
    credential.TargetName = argv[1];
    credential.UserName = argv[2];
    credential.CredentialBlob = reinterpret_cast<LPBYTE>(password);
    credential.CredentialBlobSize = static_cast<DWORD>(std::wcslen(password) * sizeof(wchar_t));
    credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
    if (!CredWriteW(&credential, 0)) {
        std::fprintf(stderr, "CredWriteW failed: %lu\n", GetLastError());
        return 1;
    }
    return 0;
}
