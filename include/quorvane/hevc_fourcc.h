/*
 * FourCC codes of the frame layouts the decoder converts pictures into.
 *
 * A host names the layout of its frame in hevc_plane_desc_s.fourcc (HEVC_CTRL_GET_PLANES) and fills in the plane
 * pointers and strides of its buffer. Below, every code the converter accepts, grouped by layout. For a frame of
 * W x H pixels, "P" is the stride the host gives for plane 0 (at least the default shown) and "Q" the stride of the
 * further planes. Samples deeper than 8 bits are 16-bit words, little-endian (least significant byte first) and
 * with the value in the low bits unless the group says otherwise. The codes that end in _LEGAL, and R32C and R24C,
 * describe the same layout as their plain twin with legal-range (16 to 235) samples.
 *
 * Each plane pointer points at the plane's first row as shown, the top of the picture. A negative stride stores the
 * rows bottom-up: the top row is then the last row of the plane in memory, so the pointer is the plane's lowest
 * address plus (rows - 1) times the stride's magnitude, plane[0] = base + (H - 1) * |P| for a buffer at `base`. A
 * pointer left at the plane's lowest address makes every row after the first land before it, outside the buffer.
 *
 * A width must be a multiple of the layout's pixel group: 2 for 4:2:0, 4:2:2 (v210 included) and luma alone, 4
 * for "Y211", "CLJR", "YVU9", "410P", "411P" and "211P", 8 for "Y41P", 1 otherwise; a 4:2:0 or "410P" height must be
 * even, a "YVU9" height a multiple of 4. Every stride and every plane's distance from plane 0 must fit in a
 * signed 32-bit number.
 */
#ifndef QUORVANE_HEVC_FOURCC_H
#define QUORVANE_HEVC_FOURCC_H

#include <stdint.h>

/* The four characters of a code, the first in the lowest byte: HEVC_FOURCC('N', 'V', '1', '2') is 0x3231564E. */
#define HEVC_FOURCC(a, b, c, d) \
    ((uint32_t)(uint8_t)(a) | (uint32_t)(uint8_t)(b) << 8 | (uint32_t)(uint8_t)(c) << 16 | (uint32_t)(uint8_t)(d) << 24)

/* One plane, packed pixels, P default 4W: 8-bit A, Y, U, V (AYUV) or V, U, Y, A (VUYA) in memory order; Y410
 * one little-endian 32-bit word a pixel, U in bits 0-9, Y in bits 10-19, V in bits 20-29 and alpha in bits 30-31;
 * Y210, Y216 and v216 hold 4:2:2 pixel pairs as 16-bit words Y0, U, Y1, V (v216: U, Y0, V, Y1) in memory order,
 * Y210's 10-bit values in the high bits of its words. */
#define HEVC_FOURCC_AYUV HEVC_FOURCC('A', 'Y', 'U', 'V')
#define HEVC_FOURCC_VUYA HEVC_FOURCC('V', 'U', 'Y', 'A')
#define HEVC_FOURCC_Y410 HEVC_FOURCC('Y', '4', '1', '0')
#define HEVC_FOURCC_Y210 HEVC_FOURCC('Y', '2', '1', '0')
#define HEVC_FOURCC_Y216 HEVC_FOURCC('Y', '2', '1', '6')
#define HEVC_FOURCC_V216 HEVC_FOURCC('v', '2', '1', '6')
/* One plane, P default 8W: four 16-bit words a pixel, U, Y, V, A in memory order. */
#define HEVC_FOURCC_Y416 HEVC_FOURCC('Y', '4', '1', '6')
/* One plane, P default 16W: four 32-bit floats a pixel, V, U, Y, A in memory order (Y32F: luma 0 to 1, chroma
 * -0.5 to 0.5) or B, G, R, A (B32F: 0 to 1). */
#define HEVC_FOURCC_Y32F HEVC_FOURCC('Y', '3', '2', 'F')
#define HEVC_FOURCC_B32F HEVC_FOURCC('B', '3', '2', 'F')

/* One plane of 4:2:2 pixel pairs, P default 2W, in memory order Y0 U Y1 V (YUY2, YUYV), U Y0 V Y1 (UYVY),
 * Y0 V Y1 U (YVYU) or V Y0 U Y1 (VYUY). */
#define HEVC_FOURCC_YUY2 HEVC_FOURCC('Y', 'U', 'Y', '2')
#define HEVC_FOURCC_YUYV HEVC_FOURCC('Y', 'U', 'Y', 'V')
#define HEVC_FOURCC_YUYV_LEGAL HEVC_FOURCC('Y', 'u', 'Y', 'v')
#define HEVC_FOURCC_UYVY HEVC_FOURCC('U', 'Y', 'V', 'Y')
#define HEVC_FOURCC_UYVY_LEGAL HEVC_FOURCC('U', 'y', 'V', 'y')
#define HEVC_FOURCC_YVYU HEVC_FOURCC('Y', 'V', 'Y', 'U')
#define HEVC_FOURCC_VYUY HEVC_FOURCC('V', 'Y', 'U', 'Y')
/* One plane of 4:1:1 groups of 8 pixels in 12 bytes, P default 3W/2. */
#define HEVC_FOURCC_Y41P HEVC_FOURCC('Y', '4', '1', 'P')
#define HEVC_FOURCC_Y411 HEVC_FOURCC('Y', '4', '1', '1')
/* One plane, P default W: Y211 and CLJR (groups of 4 pixels in 4 bytes; Y211 halves the luma too), GRAY (8-bit
 * luma alone). */
#define HEVC_FOURCC_Y211 HEVC_FOURCC('Y', '2', '1', '1')
#define HEVC_FOURCC_CLJR HEVC_FOURCC('C', 'L', 'J', 'R')
#define HEVC_FOURCC_GRAY HEVC_FOURCC('G', 'R', 'A', 'Y')
/* One plane of 16-bit luma alone at 9 to 16 bits, P default 2W. */
#define HEVC_FOURCC_Y09 HEVC_FOURCC(' ', 'Y', '0', '9')
#define HEVC_FOURCC_Y10 HEVC_FOURCC(' ', 'Y', '1', '0')
#define HEVC_FOURCC_Y11 HEVC_FOURCC(' ', 'Y', '1', '1')
#define HEVC_FOURCC_Y12 HEVC_FOURCC(' ', 'Y', '1', '2')
#define HEVC_FOURCC_Y13 HEVC_FOURCC(' ', 'Y', '1', '3')
#define HEVC_FOURCC_Y14 HEVC_FOURCC(' ', 'Y', '1', '4')
#define HEVC_FOURCC_Y15 HEVC_FOURCC(' ', 'Y', '1', '5')
#define HEVC_FOURCC_Y16 HEVC_FOURCC(' ', 'Y', '1', '6')
/* One plane of 4:2:2 10-bit samples in 128-bit groups of six pixels; P default (128W/48 + 127) rounded down to a
 * multiple of 128, and any P must be a multiple of 128. */
#define HEVC_FOURCC_V210 HEVC_FOURCC('v', '2', '1', '0')

/* Three planes Y, U, V (YV12: Y, V, U) of 8-bit 4:2:0; P default W, Q = P/2, chroma H/2 rows of W/2 samples; plane
 * 1 at P*H from plane 0, plane 2 at P*H + Q*H/2. */
#define HEVC_FOURCC_I420 HEVC_FOURCC('I', '4', '2', '0')
#define HEVC_FOURCC_IYUV HEVC_FOURCC('I', 'Y', 'U', 'V')
#define HEVC_FOURCC_YV12 HEVC_FOURCC('Y', 'V', '1', '2')
/* As I420 with chroma planes of stride P: IMC1 and IMC3 put them on 16-row boundaries
 * below the luma, IMC2 and IMC4 side by side below it. */
#define HEVC_FOURCC_IMC1 HEVC_FOURCC('I', 'M', 'C', '1')
#define HEVC_FOURCC_IMC2 HEVC_FOURCC('I', 'M', 'C', '2')
#define HEVC_FOURCC_IMC3 HEVC_FOURCC('I', 'M', 'C', '3')
#define HEVC_FOURCC_IMC4 HEVC_FOURCC('I', 'M', 'C', '4')
/* Three planes of 8-bit 4:2:2 (YV16: Y, V, U); P default W, Q = P/2, chroma H rows of W/2. */
#define HEVC_FOURCC_I422 HEVC_FOURCC('I', '4', '2', '2')
#define HEVC_FOURCC_YV16 HEVC_FOURCC('Y', 'V', '1', '6')
/* Three planes of 8-bit 4:4:4 (YV24: Y, V, U; R24P: R, G, B); P default W, Q = P. */
#define HEVC_FOURCC_I444 HEVC_FOURCC('I', '4', '4', '4')
#define HEVC_FOURCC_YV24 HEVC_FOURCC('Y', 'V', '2', '4')
#define HEVC_FOURCC_R24P HEVC_FOURCC('R', '2', '4', 'P')
/* Three planes of 8-bit chroma quartered horizontally (4:1:0 "410P", 4:1:1 "411P", and "211P" whose luma is halved
 * too), and YVU9 (Y, V, U, chroma quartered both ways); P default W (W/2 for "211P"), Q = P/4 (P/2 for "211P"),
 * chroma H/2 rows ("410P"), H/4 rows ("YVU9") or H rows. */
#define HEVC_FOURCC_410P HEVC_FOURCC('4', '1', '0', 'P')
#define HEVC_FOURCC_411P HEVC_FOURCC('4', '1', '1', 'P')
#define HEVC_FOURCC_211P HEVC_FOURCC('2', '1', '1', 'P')
#define HEVC_FOURCC_YVU9 HEVC_FOURCC('Y', 'V', 'U', '9')
#define HEVC_FOURCC_YUV9 HEVC_FOURCC('Y', 'U', 'V', '9')

/* Two planes: luma, then interleaved chroma pairs U, V (NV21: V, U). NV12 8-bit 4:2:0 (P default W, chroma H/2 rows
 * of stride P); NV24 8-bit 4:4:4 (chroma stride 2P); P010 and P016 4:2:0, P210 and P216 4:2:2, in 16-bit words
 * with the value in the high bits ("010P" and "210P": in the low bits), P default 2W, chroma stride P. */
#define HEVC_FOURCC_NV12 HEVC_FOURCC('N', 'V', '1', '2')
#define HEVC_FOURCC_NV21 HEVC_FOURCC('N', 'V', '2', '1')
#define HEVC_FOURCC_NV24 HEVC_FOURCC('N', 'V', '2', '4')
#define HEVC_FOURCC_P010 HEVC_FOURCC('P', '0', '1', '0')
#define HEVC_FOURCC_P016 HEVC_FOURCC('P', '0', '1', '6')
#define HEVC_FOURCC_010P HEVC_FOURCC('0', '1', '0', 'P')
#define HEVC_FOURCC_P210 HEVC_FOURCC('P', '2', '1', '0')
#define HEVC_FOURCC_P216 HEVC_FOURCC('P', '2', '1', '6')
#define HEVC_FOURCC_210P HEVC_FOURCC('2', '1', '0', 'P')

/* Three planes of 16-bit samples at 9 to 16 bits, the value in the low bits, P default 2W: X0nn and W0nn 4:2:0
 * (Q = P/2, chroma H/2 rows), X2nn and W2nn 4:2:2 (Q = P/2), X4nn and W4nn 4:4:4 (Q = P). The X codes hold Y, U, V
 * (as I420; the decoder's own planes deeper than 8 bits are X codes), the W codes Y, V, U (as YV12). */
#define HEVC_FOURCC_W009 HEVC_FOURCC('W', '0', '0', '9')
#define HEVC_FOURCC_W010 HEVC_FOURCC('W', '0', '1', '0')
#define HEVC_FOURCC_W011 HEVC_FOURCC('W', '0', '1', '1')
#define HEVC_FOURCC_W012 HEVC_FOURCC('W', '0', '1', '2')
#define HEVC_FOURCC_W013 HEVC_FOURCC('W', '0', '1', '3')
#define HEVC_FOURCC_W014 HEVC_FOURCC('W', '0', '1', '4')
#define HEVC_FOURCC_W015 HEVC_FOURCC('W', '0', '1', '5')
#define HEVC_FOURCC_W016 HEVC_FOURCC('W', '0', '1', '6')
#define HEVC_FOURCC_W209 HEVC_FOURCC('W', '2', '0', '9')
#define HEVC_FOURCC_W210 HEVC_FOURCC('W', '2', '1', '0')
#define HEVC_FOURCC_W211 HEVC_FOURCC('W', '2', '1', '1')
#define HEVC_FOURCC_W212 HEVC_FOURCC('W', '2', '1', '2')
#define HEVC_FOURCC_W213 HEVC_FOURCC('W', '2', '1', '3')
#define HEVC_FOURCC_W214 HEVC_FOURCC('W', '2', '1', '4')
#define HEVC_FOURCC_W215 HEVC_FOURCC('W', '2', '1', '5')
#define HEVC_FOURCC_W216 HEVC_FOURCC('W', '2', '1', '6')
#define HEVC_FOURCC_W409 HEVC_FOURCC('W', '4', '0', '9')
#define HEVC_FOURCC_W410 HEVC_FOURCC('W', '4', '1', '0')
#define HEVC_FOURCC_W411 HEVC_FOURCC('W', '4', '1', '1')
#define HEVC_FOURCC_W412 HEVC_FOURCC('W', '4', '1', '2')
#define HEVC_FOURCC_W413 HEVC_FOURCC('W', '4', '1', '3')
#define HEVC_FOURCC_W414 HEVC_FOURCC('W', '4', '1', '4')
#define HEVC_FOURCC_W415 HEVC_FOURCC('W', '4', '1', '5')
#define HEVC_FOURCC_W416 HEVC_FOURCC('W', '4', '1', '6')
#define HEVC_FOURCC_X009 HEVC_FOURCC('X', '0', '0', '9')
#define HEVC_FOURCC_X010 HEVC_FOURCC('X', '0', '1', '0')
#define HEVC_FOURCC_X011 HEVC_FOURCC('X', '0', '1', '1')
#define HEVC_FOURCC_X012 HEVC_FOURCC('X', '0', '1', '2')
#define HEVC_FOURCC_X013 HEVC_FOURCC('X', '0', '1', '3')
#define HEVC_FOURCC_X014 HEVC_FOURCC('X', '0', '1', '4')
#define HEVC_FOURCC_X015 HEVC_FOURCC('X', '0', '1', '5')
#define HEVC_FOURCC_X016 HEVC_FOURCC('X', '0', '1', '6')
#define HEVC_FOURCC_X209 HEVC_FOURCC('X', '2', '0', '9')
#define HEVC_FOURCC_X210 HEVC_FOURCC('X', '2', '1', '0')
#define HEVC_FOURCC_X211 HEVC_FOURCC('X', '2', '1', '1')
#define HEVC_FOURCC_X212 HEVC_FOURCC('X', '2', '1', '2')
#define HEVC_FOURCC_X213 HEVC_FOURCC('X', '2', '1', '3')
#define HEVC_FOURCC_X214 HEVC_FOURCC('X', '2', '1', '4')
#define HEVC_FOURCC_X215 HEVC_FOURCC('X', '2', '1', '5')
#define HEVC_FOURCC_X216 HEVC_FOURCC('X', '2', '1', '6')
#define HEVC_FOURCC_X409 HEVC_FOURCC('X', '4', '0', '9')
#define HEVC_FOURCC_X410 HEVC_FOURCC('X', '4', '1', '0')
#define HEVC_FOURCC_X411 HEVC_FOURCC('X', '4', '1', '1')
#define HEVC_FOURCC_X412 HEVC_FOURCC('X', '4', '1', '2')
#define HEVC_FOURCC_X413 HEVC_FOURCC('X', '4', '1', '3')
#define HEVC_FOURCC_X414 HEVC_FOURCC('X', '4', '1', '4')
#define HEVC_FOURCC_X415 HEVC_FOURCC('X', '4', '1', '5')
#define HEVC_FOURCC_X416 HEVC_FOURCC('X', '4', '1', '6')

/* RGB, one plane of packed pixels. P default 4W: B, G, R, A in memory order (BGRA, R32C; BGR4 leaves the fourth
 * byte 0), A, R, G, B (ARGB) or R, G, B, A (RGBA); AR10, AB10 and DPX10 one 32-bit word a pixel with 10-bit
 * components in bits 2-11, 12-21 and 22-31: R, G, B in AR10 and DPX10, B, G, R in AB10. AR10 and AB10 are
 * little-endian with alpha in bits 0-1; DPX10 is stored most significant byte first with bits 0-1 zero. */
#define HEVC_FOURCC_BGRA HEVC_FOURCC('B', 'G', 'R', 'A')
#define HEVC_FOURCC_BGR4 HEVC_FOURCC('B', 'G', 'R', '4')
#define HEVC_FOURCC_R32C HEVC_FOURCC('R', '3', '2', 'C')
#define HEVC_FOURCC_RGBA HEVC_FOURCC('R', 'G', 'B', 'A')
#define HEVC_FOURCC_ARGB HEVC_FOURCC('A', 'R', 'G', 'B')
#define HEVC_FOURCC_ARGB_LEGAL HEVC_FOURCC('a', 'r', 'g', 'b')
#define HEVC_FOURCC_AR10 HEVC_FOURCC('A', 'R', '1', '0')
#define HEVC_FOURCC_AB10 HEVC_FOURCC('A', 'B', '1', '0')
#define HEVC_FOURCC_DPX10 HEVC_FOURCC('D', 'P', 'X', 10)
/* P default 3W: B, G, R (BGR3, R24C) or R, G, B (RGB3). P default 2W: 16-bit R565 and R555 pixels. */
#define HEVC_FOURCC_BGR3 HEVC_FOURCC('B', 'G', 'R', '3')
#define HEVC_FOURCC_R24C HEVC_FOURCC('R', '2', '4', 'C')
#define HEVC_FOURCC_RGB3 HEVC_FOURCC('R', 'G', 'B', '3')
#define HEVC_FOURCC_R565 HEVC_FOURCC('R', '5', '6', '5')
#define HEVC_FOURCC_R555 HEVC_FOURCC('R', '5', '5', '5')
/* P default 8W: four 16-bit words a pixel, A, R, G, B in memory order and each word big-endian (most significant
 * byte first) in b64a; B, G, R, A, each word little-endian, in A64L. */
#define HEVC_FOURCC_B64A HEVC_FOURCC('b', '6', '4', 'a')
#define HEVC_FOURCC_A64L HEVC_FOURCC('A', '6', '4', 'L')
/* RGB in three planes R, G, B of 16-bit samples at 9 to 16 bits, P default 2W, Q = P. */
#define HEVC_FOURCC_R27P HEVC_FOURCC('R', '2', '7', 'P')
#define HEVC_FOURCC_R30P HEVC_FOURCC('R', '3', '0', 'P')
#define HEVC_FOURCC_R33P HEVC_FOURCC('R', '3', '3', 'P')
#define HEVC_FOURCC_R36P HEVC_FOURCC('R', '3', '6', 'P')
#define HEVC_FOURCC_R39P HEVC_FOURCC('R', '3', '9', 'P')
#define HEVC_FOURCC_R42P HEVC_FOURCC('R', '4', '2', 'P')
#define HEVC_FOURCC_R45P HEVC_FOURCC('R', '4', '5', 'P')
#define HEVC_FOURCC_R48P HEVC_FOURCC('R', '4', '8', 'P')

/* CIE XYZ, one plane of X, Y, Z: 8-bit (P default 3W) or 12-bit in 16-bit words (P default 6W). */
#define HEVC_FOURCC_XYZ8 HEVC_FOURCC('X', 'Y', 'Z', 8)
#define HEVC_FOURCC_XYZ12 HEVC_FOURCC('X', 'Y', 'Z', 12)
/* CIE XYZ in three planes X, Y, Z: 8-bit (P default W) or 16-bit samples at 9 to 16 bits (P default 2W); Q = P. */
#define HEVC_FOURCC_PLXYZ8 HEVC_FOURCC('P', 'X', 'Y', 8)
#define HEVC_FOURCC_PLXYZ9 HEVC_FOURCC('P', 'X', 'Y', 9)
#define HEVC_FOURCC_PLXYZ10 HEVC_FOURCC('P', 'X', 'Y', 10)
#define HEVC_FOURCC_PLXYZ11 HEVC_FOURCC('P', 'X', 'Y', 11)
#define HEVC_FOURCC_PLXYZ12 HEVC_FOURCC('P', 'X', 'Y', 12)
#define HEVC_FOURCC_PLXYZ13 HEVC_FOURCC('P', 'X', 'Y', 13)
#define HEVC_FOURCC_PLXYZ14 HEVC_FOURCC('P', 'X', 'Y', 14)
#define HEVC_FOURCC_PLXYZ15 HEVC_FOURCC('P', 'X', 'Y', 15)
#define HEVC_FOURCC_PLXYZ16 HEVC_FOURCC('P', 'X', 'Y', 16)

#endif
