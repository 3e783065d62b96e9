// Creates and releases the controller singleton, a link object over it, and
// calls the utility library, as a client module outside the system would. Exit 0 on success.
#include "CUtil.h"
#include "Robot/RobotController.h"
#include "RobotCommandCatalogue.h"
#include "RobotLink.h"

#include <QApplication>
#include <cstdio>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);

    CRobotController* pController = CreateRobotController(nullptr);
    if (!pController || pController != g_pRobotController || CreateRobotController(nullptr) != pController) {
        std::fprintf(stderr, "client: CreateRobotController did not give the one controller\n");
        return 1;
    }
    {
        RobotLink link;
        if (link.isConnected() || RobotCommandCatalogue::entries().size() != 26) {
            std::fprintf(stderr, "client: the link object or the command catalogue answered wrongly\n");
            return 1;
        }
    }
    ReleaseRobotController();
    if (g_pRobotController) {
        std::fprintf(stderr, "client: g_pRobotController is still set after ReleaseRobotController\n");
        return 1;
    }
    if (CUtil::GetFileExt(QStringLiteral("robot/dance.bin")) != QStringLiteral(".bin")) {
        std::fprintf(stderr, "client: CUtil::GetFileExt gave a wrong extension\n");
        return 1;
    }
    std::printf("client: controller created and released, utility library answered\n");
    return 0;
}
