#ifndef ENGINE_CONVERSIONS_EMULATION_H
#define ENGINE_CONVERSIONS_EMULATION_H

// Emulation profiles: printer B printing like printer A. The result is a
// copy of B's CMYK output profile whose PCS-to-device tables first render a
// colour as A would (A's own gamut mapping and separation) and then
// reproduce A's printed colour colorimetrically on B.
//
// An emulation table for intent i has A's B2Ai header, matrix and input
// tables, a CLUT of the same grid holding B's device values for A's printed
// colour at each node, and B's B2A1 output tables (resampled to 256 entries
// and narrowed to their high bytes under a lut8 table, widened by 257 from a
// lut8 under a lut16 table).
//
// Messages go to the "ICCMULTI" log channel (conversions/chain.h).

#include <stdint.h>

#include "engine/icc/icc.h"
#include "engine/icc/tagtypes.h"

// Option bit of ICC_CreateEmulationProfile: gamut-checked tables, whose
// nodes that B's 'gamt' table marks as out of gamut carry no ink.
#define ICC_EMULATION_GAMUT_CHECK 0x1u

// The emulation profile of A (printer to emulate) on B (printer that
// prints), both CMYK output profiles; NULL otherwise or when it cannot be
// built. description: UTF-8 text for 'desc', or NULL for B's description,
// " EMULATING ", A's description. The caller closes the result.
ICCProfile *ICC_CreateEmulationProfile(ICCProfile *A, ICCProfile *B, const char *description,
                                       uint32_t options);

// A new in-memory profile with the profile's header and a copy of every
// tag's decoded data (tags whose type cannot be decoded are left out). NULL
// for a NULL or PDF-based Lab profile or when memory runs out.
ICCProfile *icc_copyProfileForEmulation(ICCProfile *profile);

// The 'desc' text (of type 'desc') in the named encoding, UTF-8 for NULL;
// NULL for a PDF-based Lab profile or when there is no such tag. free() it.
char *icc_getProfileDescriptionText(ICCProfile *profile, const char *encoding);

// The emulation table for intent 0, 1 or 2 (tag B2A0, B2A2, else B2A1 of
// A), a new decoded lut8 or lut16 form (A's kind) freed by the caller, and
// its stored size. 0, or -1 when a table is missing or unusable or memory
// runs out (nothing is returned then).
int icc_buildEmulationTable(uint32_t *size, int intent, ICCProfile *A, ICCProfile *B,
                            void **table);

// The same, with B's 'gamt' table (lut8 or lut16, one output, 0 meaning in
// gamut) required: nodes whose colour B cannot print get all four values 0.
int icc_buildGamutCheckedEmulationTable(void **table, uint32_t *size, ICCProfile *A,
                                        ICCProfile *B, int intent);

// B's A2Bi (0 A2B0, 2 A2B2, else A2B1) as a new lut16 whose CLUT holds A's
// PCS (Lab16 v2 or XYZ16 against D50) and whose output tables are two-entry
// identities. 0; -1 when the two PCS are equal, a table is missing or
// unusable, or memory runs out.
int icc_convertAToBTablePCS(ICCLut16Type **table, int intent, ICCProfile *A, ICCProfile *B,
                            uint32_t *size);

#endif
