#include "classes/BotModules.h"

BotModules *BotModules::instance()
{
    static BotModules *single = new BotModules();
    return single;
}

BotModules::BotModules() : QWidget(nullptr) {}

void BotModules::init_ui()
{
    if (ui_built_)
        return;
    ui_built_ = true;
    setObjectName(QStringLiteral("ModelsTab"));
}

bool BotModules::is_dirty() const { return false; }
