#include "colour-math/app/it8keywords.h"

namespace it8
{

const wchar_t *ColorSpaceName(int engineModel)
{
    // Only the codes the table was made for pick an entry by their shifted
    // value; every other code (five to seven inks: 8) is "Unknown".
    switch (engineModel) {
    case 2:
    case 4:
        return kColorSpaceNames[engineModel >> 1];
    default:
        return kColorSpaceNames[0];
    }
}

} // namespace it8
