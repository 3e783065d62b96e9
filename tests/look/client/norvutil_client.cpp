// Calls the installed utility library, as a client module would. Exit 0 on success.
#include "CUtil.h"

#include <cstdio>

int main()
{
    if (CUtil::GetFileExt(QStringLiteral("robot/dance.bin")) != QStringLiteral(".bin")) {
        std::fprintf(stderr, "client: CUtil::GetFileExt gave a wrong extension\n");
        return 1;
    }
    std::printf("client: utility library answered\n");
    return 0;
}
