#include "Common.h"

int main(int argc, char **argv)
{
    (void)argc;
    Common::init(argv[0]);
    return 0;
}
