// The engine's double-precision functions (see EngineMaths.h), used when preparing and per block.
//
// exp, exp2, log, log2 (Arm's optimized routines, the algorithms of GNU libc 2.36 and musl):
//   Copyright (c) 2018, Arm Limited. SPDX-License-Identifier: MIT
//   Permission is hereby granted, free of charge, to any person obtaining a copy of this
//   software and associated documentation files (the "Software"), to deal in the Software
//   without restriction, including without limitation the rights to use, copy, modify, merge,
//   publish, distribute, sublicense, and/or sell copies of the Software, and to permit persons
//   to whom the Software is furnished to do so, subject to the following conditions: The above
//   copyright notice and this permission notice shall be included in all copies or substantial
//   portions of the Software. THE SOFTWARE IS PROVIDED "AS IS", WITHOUT WARRANTY OF ANY KIND.
//
// sin, cos (with their kernels and the reduction by pi/2), atan, atan2, expm1 (Sun's fdlibm):
//   Copyright (C) 1993 by Sun Microsystems, Inc. All rights reserved.
//   Developed at SunPro, a Sun Microsystems, Inc. business.
//   Permission to use, copy, modify, and distribute this software is freely granted, provided
//   that this notice is preserved.
//
// hypot (musl): Copyright (c) 2005-2020 Rich Felker, et al. SPDX-License-Identifier: MIT
//   (the same permission as above).
//
// Every operation is written out in the order of those sources and rounds as there (no
// contraction of multiply-adds).

#include "EngineMaths.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace squalion::maths
{
namespace
{
    // Reads the 64 bits of a double as an integer through memcpy, the form of type punning C++
    // defines, so no numeric conversion takes place. For example, 1.0 gives 0x3ff0000000000000.
    // Every bit test and bit-built constant in this file goes through this function and doubleOf.
    std::uint64_t bitsOf (double x) noexcept
    {
        std::uint64_t bits;
        std::memcpy (&bits, &x, sizeof bits);
        return bits;
    }

    // Does the reverse of bitsOf: builds the double whose bit pattern is the given integer. Table
    // entries, powers of two and rebuilt mantissas are all made this way.
    double doubleOf (std::uint64_t bits) noexcept
    {
        double x;
        std::memcpy (&x, &bits, sizeof x);
        return x;
    }

    // Sign, 11 exponent bits and the top 20 mantissa bits, so 1.0 gives 0x3ff00000. The fdlibm
    // code compares these high words against thresholds to classify |x| cheaply, after masking the
    // sign with 0x7fffffff.
    std::uint32_t highWord (double x) noexcept { return static_cast<std::uint32_t> (bitsOf (x) >> 32); }
    // The low 32 mantissa bits. atan2 combines them with the high word to test for exact values
    // such as x == 1 or y == 0.
    std::uint32_t lowWord (double x) noexcept { return static_cast<std::uint32_t> (bitsOf (x)); }
    // Sign and exponent only, for example 0x3ff for 1.0 and 0xbff for -1.0. exp and exp2 mask this
    // with 0x7ff to get the exponent of |x|.
    std::uint32_t top12 (double x) noexcept { return static_cast<std::uint32_t> (bitsOf (x) >> 52); }
    // Sign, exponent and the first four mantissa bits. log and log2 use it to pick out zero,
    // subnormal, negative, infinite and NaN inputs in one unsigned test.
    std::uint32_t top16 (double x) noexcept { return static_cast<std::uint32_t> (bitsOf (x) >> 48); }

    // Builds ±infinity by an actual multiplication, 2^769 * 2^769 = 2^1538, which exceeds the
    // largest double and rounds to infinity, so the IEEE overflow and inexact flags are raised as
    // well. A nonzero sign selects the negative result.
    double overflow (std::uint32_t sign) noexcept
    {
        const double y = sign != 0 ? -0x1p769 : 0x1p769;
        return y * 0x1p769;
    }

    // 2^-767 * 2^-767 = 2^-1534 lies below the smallest subnormal, 2^-1074, so it rounds to a
    // signed zero and raises underflow and inexact. exp and exp2 use it for arguments far enough
    // below zero.
    double underflow (std::uint32_t sign) noexcept
    {
        const double y = sign != 0 ? -0x1p-767 : 0x1p-767;
        return y * 0x1p-767;
    }

    constexpr double infinity = std::numeric_limits<double>::infinity();

    // Gives NaN in every case: finite x gives 0/0, an infinite x gives inf - inf, and a NaN x
    // propagates. log and log2 call it for negative arguments and NaN.
    double invalid (double x) noexcept { return (x - x) / (x - x); }

    // A pair of doubles with two uses. In logTable and log2Table it holds (1/c, log c). In
    // logCentres and log2Centres it holds c itself, as a high part plus the small remainder that
    // the high part could not hold.
    struct CentreEntry
    {
        double first, second;
    };

    // The exp table has 2^7 = 128 entries, and each entry takes two uint64 slots. The index is the
    // low 7 bits of k, and the bits of k above them go into the exponent.
    constexpr int expTableBits = 7;
    constexpr std::uint64_t expTableSize = 1u << expTableBits;
    // log uses the top 7 mantissa bits of the shifted argument to choose among 128 centres. log2
    // uses only 6 bits and has 64 centres, so each of its subintervals is twice as wide.
    constexpr int logTableBits = 7;
    constexpr std::uint64_t logTableSize = 1u << logTableBits;
    constexpr int log2TableBits = 6;
    constexpr std::uint64_t log2TableSize = 1u << log2TableBits;

    // 2^(k/128) ~= H[k] (1 + T[k]): expTable[2k] = bits of T[k], expTable[2k + 1] = bits of H[k] - (k << 52) / 128.
    constexpr std::uint64_t expTable[2 * expTableSize] = {
        0x0,
        0x3ff0000000000000,
        0x3c9b3b4f1a88bf6e,
        0x3feff63da9fb3335,
        0xbc7160139cd8dc5d,
        0x3fefec9a3e778061,
        0xbc905e7a108766d1,
        0x3fefe315e86e7f85,
        0x3c8cd2523567f613,
        0x3fefd9b0d3158574,
        0xbc8bce8023f98efa,
        0x3fefd06b29ddf6de,
        0x3c60f74e61e6c861,
        0x3fefc74518759bc8,
        0x3c90a3e45b33d399,
        0x3fefbe3ecac6f383,
        0x3c979aa65d837b6d,
        0x3fefb5586cf9890f,
        0x3c8eb51a92fdeffc,
        0x3fefac922b7247f7,
        0x3c3ebe3d702f9cd1,
        0x3fefa3ec32d3d1a2,
        0xbc6a033489906e0b,
        0x3fef9b66affed31b,
        0xbc9556522a2fbd0e,
        0x3fef9301d0125b51,
        0xbc5080ef8c4eea55,
        0x3fef8abdc06c31cc,
        0xbc91c923b9d5f416,
        0x3fef829aaea92de0,
        0x3c80d3e3e95c55af,
        0x3fef7a98c8a58e51,
        0xbc801b15eaa59348,
        0x3fef72b83c7d517b,
        0xbc8f1ff055de323d,
        0x3fef6af9388c8dea,
        0x3c8b898c3f1353bf,
        0x3fef635beb6fcb75,
        0xbc96d99c7611eb26,
        0x3fef5be084045cd4,
        0x3c9aecf73e3a2f60,
        0x3fef54873168b9aa,
        0xbc8fe782cb86389d,
        0x3fef4d5022fcd91d,
        0x3c8a6f4144a6c38d,
        0x3fef463b88628cd6,
        0x3c807a05b0e4047d,
        0x3fef3f49917ddc96,
        0x3c968efde3a8a894,
        0x3fef387a6e756238,
        0x3c875e18f274487d,
        0x3fef31ce4fb2a63f,
        0x3c80472b981fe7f2,
        0x3fef2b4565e27cdd,
        0xbc96b87b3f71085e,
        0x3fef24dfe1f56381,
        0x3c82f7e16d09ab31,
        0x3fef1e9df51fdee1,
        0xbc3d219b1a6fbffa,
        0x3fef187fd0dad990,
        0x3c8b3782720c0ab4,
        0x3fef1285a6e4030b,
        0x3c6e149289cecb8f,
        0x3fef0cafa93e2f56,
        0x3c834d754db0abb6,
        0x3fef06fe0a31b715,
        0x3c864201e2ac744c,
        0x3fef0170fc4cd831,
        0x3c8fdd395dd3f84a,
        0x3feefc08b26416ff,
        0xbc86a3803b8e5b04,
        0x3feef6c55f929ff1,
        0xbc924aedcc4b5068,
        0x3feef1a7373aa9cb,
        0xbc9907f81b512d8e,
        0x3feeecae6d05d866,
        0xbc71d1e83e9436d2,
        0x3feee7db34e59ff7,
        0xbc991919b3ce1b15,
        0x3feee32dc313a8e5,
        0x3c859f48a72a4c6d,
        0x3feedea64c123422,
        0xbc9312607a28698a,
        0x3feeda4504ac801c,
        0xbc58a78f4817895b,
        0x3feed60a21f72e2a,
        0xbc7c2c9b67499a1b,
        0x3feed1f5d950a897,
        0x3c4363ed60c2ac11,
        0x3feece086061892d,
        0x3c9666093b0664ef,
        0x3feeca41ed1d0057,
        0x3c6ecce1daa10379,
        0x3feec6a2b5c13cd0,
        0x3c93ff8e3f0f1230,
        0x3feec32af0d7d3de,
        0x3c7690cebb7aafb0,
        0x3feebfdad5362a27,
        0x3c931dbdeb54e077,
        0x3feebcb299fddd0d,
        0xbc8f94340071a38e,
        0x3feeb9b2769d2ca7,
        0xbc87deccdc93a349,
        0x3feeb6daa2cf6642,
        0xbc78dec6bd0f385f,
        0x3feeb42b569d4f82,
        0xbc861246ec7b5cf6,
        0x3feeb1a4ca5d920f,
        0x3c93350518fdd78e,
        0x3feeaf4736b527da,
        0x3c7b98b72f8a9b05,
        0x3feead12d497c7fd,
        0x3c9063e1e21c5409,
        0x3feeab07dd485429,
        0x3c34c7855019c6ea,
        0x3feea9268a5946b7,
        0x3c9432e62b64c035,
        0x3feea76f15ad2148,
        0xbc8ce44a6199769f,
        0x3feea5e1b976dc09,
        0xbc8c33c53bef4da8,
        0x3feea47eb03a5585,
        0xbc845378892be9ae,
        0x3feea34634ccc320,
        0xbc93cedd78565858,
        0x3feea23882552225,
        0x3c5710aa807e1964,
        0x3feea155d44ca973,
        0xbc93b3efbf5e2228,
        0x3feea09e667f3bcd,
        0xbc6a12ad8734b982,
        0x3feea012750bdabf,
        0xbc6367efb86da9ee,
        0x3fee9fb23c651a2f,
        0xbc80dc3d54e08851,
        0x3fee9f7df9519484,
        0xbc781f647e5a3ecf,
        0x3fee9f75e8ec5f74,
        0xbc86ee4ac08b7db0,
        0x3fee9f9a48a58174,
        0xbc8619321e55e68a,
        0x3fee9feb564267c9,
        0x3c909ccb5e09d4d3,
        0x3feea0694fde5d3f,
        0xbc7b32dcb94da51d,
        0x3feea11473eb0187,
        0x3c94ecfd5467c06b,
        0x3feea1ed0130c132,
        0x3c65ebe1abd66c55,
        0x3feea2f336cf4e62,
        0xbc88a1c52fb3cf42,
        0x3feea427543e1a12,
        0xbc9369b6f13b3734,
        0x3feea589994cce13,
        0xbc805e843a19ff1e,
        0x3feea71a4623c7ad,
        0xbc94d450d872576e,
        0x3feea8d99b4492ed,
        0x3c90ad675b0e8a00,
        0x3feeaac7d98a6699,
        0x3c8db72fc1f0eab4,
        0x3feeace5422aa0db,
        0xbc65b6609cc5e7ff,
        0x3feeaf3216b5448c,
        0x3c7bf68359f35f44,
        0x3feeb1ae99157736,
        0xbc93091fa71e3d83,
        0x3feeb45b0b91ffc6,
        0xbc5da9b88b6c1e29,
        0x3feeb737b0cdc5e5,
        0xbc6c23f97c90b959,
        0x3feeba44cbc8520f,
        0xbc92434322f4f9aa,
        0x3feebd829fde4e50,
        0xbc85ca6cd7668e4b,
        0x3feec0f170ca07ba,
        0x3c71affc2b91ce27,
        0x3feec49182a3f090,
        0x3c6dd235e10a73bb,
        0x3feec86319e32323,
        0xbc87c50422622263,
        0x3feecc667b5de565,
        0x3c8b1c86e3e231d5,
        0x3feed09bec4a2d33,
        0xbc91bbd1d3bcbb15,
        0x3feed503b23e255d,
        0x3c90cc319cee31d2,
        0x3feed99e1330b358,
        0x3c8469846e735ab3,
        0x3feede6b5579fdbf,
        0xbc82dfcd978e9db4,
        0x3feee36bbfd3f37a,
        0x3c8c1a7792cb3387,
        0x3feee89f995ad3ad,
        0xbc907b8f4ad1d9fa,
        0x3feeee07298db666,
        0xbc55c3d956dcaeba,
        0x3feef3a2b84f15fb,
        0xbc90a40e3da6f640,
        0x3feef9728de5593a,
        0xbc68d6f438ad9334,
        0x3feeff76f2fb5e47,
        0xbc91eee26b588a35,
        0x3fef05b030a1064a,
        0x3c74ffd70a5fddcd,
        0x3fef0c1e904bc1d2,
        0xbc91bdfbfa9298ac,
        0x3fef12c25bd71e09,
        0x3c736eae30af0cb3,
        0x3fef199bdd85529c,
        0x3c8ee3325c9ffd94,
        0x3fef20ab5fffd07a,
        0x3c84e08fd10959ac,
        0x3fef27f12e57d14b,
        0x3c63cdaf384e1a67,
        0x3fef2f6d9406e7b5,
        0x3c676b2c6c921968,
        0x3fef3720dcef9069,
        0xbc808a1883ccb5d2,
        0x3fef3f0b555dc3fa,
        0xbc8fad5d3ffffa6f,
        0x3fef472d4a07897c,
        0xbc900dae3875a949,
        0x3fef4f87080d89f2,
        0x3c74a385a63d07a7,
        0x3fef5818dcfba487,
        0xbc82919e2040220f,
        0x3fef60e316c98398,
        0x3c8e5a50d5c192ac,
        0x3fef69e603db3285,
        0x3c843a59ac016b4b,
        0x3fef7321f301b460,
        0xbc82d52107b43e1f,
        0x3fef7c97337b9b5f,
        0xbc892ab93b470dc9,
        0x3fef864614f5a129,
        0x3c74b604603a88d3,
        0x3fef902ee78b3ff6,
        0x3c83c5ec519d7271,
        0x3fef9a51fbc74c83,
        0xbc8ff7128fd391f0,
        0x3fefa4afa2a490da,
        0xbc8dae98e223747d,
        0x3fefaf482d8e67f1,
        0x3c8ec3bc41aa2008,
        0x3fefba1bee615a27,
        0x3c842b94c3a9eb32,
        0x3fefc52b376bba97,
        0x3c8a64a931d185ee,
        0x3fefd0765b6e4540,
        0xbc8e37bae43be3ed,
        0x3fefdbfdad9cbe14,
        0x3c77893b4d91cd9d,
        0x3fefe7c1819e90d8,
        0x3c5305c14160cc89,
        0x3feff3c22b8f71f1,
    };

    // log: 1/c and log(c) for centres c of 128 subintervals of [0.6875, 1.375), and c as a sum chi + clo.
    constexpr CentreEntry logTable[logTableSize] = {
        { 0x1.734f0c3e0de9fp+0, -0x1.7cc7f79e69000p-2 },
        { 0x1.713786a2ce91fp+0, -0x1.76feec20d0000p-2 },
        { 0x1.6f26008fab5a0p+0, -0x1.713e31351e000p-2 },
        { 0x1.6d1a61f138c7dp+0, -0x1.6b85b38287800p-2 },
        { 0x1.6b1490bc5b4d1p+0, -0x1.65d5590807800p-2 },
        { 0x1.69147332f0cbap+0, -0x1.602d076180000p-2 },
        { 0x1.6719f18224223p+0, -0x1.5a8ca86909000p-2 },
        { 0x1.6524f99a51ed9p+0, -0x1.54f4356035000p-2 },
        { 0x1.63356aa8f24c4p+0, -0x1.4f637c36b4000p-2 },
        { 0x1.614b36b9ddc14p+0, -0x1.49da7fda85000p-2 },
        { 0x1.5f66452c65c4cp+0, -0x1.445923989a800p-2 },
        { 0x1.5d867b5912c4fp+0, -0x1.3edf439b0b800p-2 },
        { 0x1.5babccb5b90dep+0, -0x1.396ce448f7000p-2 },
        { 0x1.59d61f2d91a78p+0, -0x1.3401e17bda000p-2 },
        { 0x1.5805612465687p+0, -0x1.2e9e2ef468000p-2 },
        { 0x1.56397cee76bd3p+0, -0x1.2941b3830e000p-2 },
        { 0x1.54725e2a77f93p+0, -0x1.23ec58cda8800p-2 },
        { 0x1.52aff42064583p+0, -0x1.1e9e129279000p-2 },
        { 0x1.50f22dbb2bddfp+0, -0x1.1956d2b48f800p-2 },
        { 0x1.4f38f4734ded7p+0, -0x1.141679ab9f800p-2 },
        { 0x1.4d843cfde2840p+0, -0x1.0edd094ef9800p-2 },
        { 0x1.4bd3ec078a3c8p+0, -0x1.09aa518db1000p-2 },
        { 0x1.4a27fc3e0258ap+0, -0x1.047e65263b800p-2 },
        { 0x1.4880524d48434p+0, -0x1.feb224586f000p-3 },
        { 0x1.46dce1b192d0bp+0, -0x1.f474a7517b000p-3 },
        { 0x1.453d9d3391854p+0, -0x1.ea4443d103000p-3 },
        { 0x1.43a2744b4845ap+0, -0x1.e020d44e9b000p-3 },
        { 0x1.420b54115f8fbp+0, -0x1.d60a22977f000p-3 },
        { 0x1.40782da3ef4b1p+0, -0x1.cc00104959000p-3 },
        { 0x1.3ee8f5d57fe8fp+0, -0x1.c202956891000p-3 },
        { 0x1.3d5d9a00b4ce9p+0, -0x1.b81178d811000p-3 },
        { 0x1.3bd60c010c12bp+0, -0x1.ae2c9ccd3d000p-3 },
        { 0x1.3a5242b75dab8p+0, -0x1.a45402e129000p-3 },
        { 0x1.38d22cd9fd002p+0, -0x1.9a877681df000p-3 },
        { 0x1.3755bc5847a1cp+0, -0x1.90c6d69483000p-3 },
        { 0x1.35dce49ad36e2p+0, -0x1.87120a645c000p-3 },
        { 0x1.34679984dd440p+0, -0x1.7d68fb4143000p-3 },
        { 0x1.32f5cceffcb24p+0, -0x1.73cb83c627000p-3 },
        { 0x1.3187775a10d49p+0, -0x1.6a39a9b376000p-3 },
        { 0x1.301c8373e3990p+0, -0x1.60b3154b7a000p-3 },
        { 0x1.2eb4ebb95f841p+0, -0x1.5737d76243000p-3 },
        { 0x1.2d50a0219a9d1p+0, -0x1.4dc7b8fc23000p-3 },
        { 0x1.2bef9a8b7fd2ap+0, -0x1.4462c51d20000p-3 },
        { 0x1.2a91c7a0c1babp+0, -0x1.3b08abc830000p-3 },
        { 0x1.293726014b530p+0, -0x1.31b996b490000p-3 },
        { 0x1.27dfa5757a1f5p+0, -0x1.2875490a44000p-3 },
        { 0x1.268b39b1d3bbfp+0, -0x1.1f3b9f879a000p-3 },
        { 0x1.2539d838ff5bdp+0, -0x1.160c8252ca000p-3 },
        { 0x1.23eb7aac9083bp+0, -0x1.0ce7f57f72000p-3 },
        { 0x1.22a012ba940b6p+0, -0x1.03cdc49fea000p-3 },
        { 0x1.2157996cc4132p+0, -0x1.f57bdbc4b8000p-4 },
        { 0x1.201201dd2fc9bp+0, -0x1.e370896404000p-4 },
        { 0x1.1ecf4494d480bp+0, -0x1.d17983ef94000p-4 },
        { 0x1.1d8f5528f6569p+0, -0x1.bf9674ed8a000p-4 },
        { 0x1.1c52311577e7cp+0, -0x1.adc79202f6000p-4 },
        { 0x1.1b17c74cb26e9p+0, -0x1.9c0c3e7288000p-4 },
        { 0x1.19e010c2c1ab6p+0, -0x1.8a646b372c000p-4 },
        { 0x1.18ab07bb670bdp+0, -0x1.78d01b3ac0000p-4 },
        { 0x1.1778a25efbcb6p+0, -0x1.674f145380000p-4 },
        { 0x1.1648d354c31dap+0, -0x1.55e0e6d878000p-4 },
        { 0x1.151b990275fddp+0, -0x1.4485cdea1e000p-4 },
        { 0x1.13f0ea432d24cp+0, -0x1.333d94d6aa000p-4 },
        { 0x1.12c8b7210f9dap+0, -0x1.22079f8c56000p-4 },
        { 0x1.11a3028ecb531p+0, -0x1.10e4698622000p-4 },
        { 0x1.107fbda8434afp+0, -0x1.ffa6c6ad20000p-5 },
        { 0x1.0f5ee0f4e6bb3p+0, -0x1.dda8d4a774000p-5 },
        { 0x1.0e4065d2a9fcep+0, -0x1.bbcece4850000p-5 },
        { 0x1.0d244632ca521p+0, -0x1.9a1894012c000p-5 },
        { 0x1.0c0a77ce2981ap+0, -0x1.788583302c000p-5 },
        { 0x1.0af2f83c636d1p+0, -0x1.5715e67d68000p-5 },
        { 0x1.09ddb98a01339p+0, -0x1.35c8a49658000p-5 },
        { 0x1.08cabaf52e7dfp+0, -0x1.149e364154000p-5 },
        { 0x1.07b9f2f4e28fbp+0, -0x1.e72c082eb8000p-6 },
        { 0x1.06ab58c358f19p+0, -0x1.a55f152528000p-6 },
        { 0x1.059eea5ecf92cp+0, -0x1.63d62cf818000p-6 },
        { 0x1.04949cdd12c90p+0, -0x1.228fb8caa0000p-6 },
        { 0x1.038c6c6f0ada9p+0, -0x1.c317b20f90000p-7 },
        { 0x1.02865137932a9p+0, -0x1.419355daa0000p-7 },
        { 0x1.0182427ea7348p+0, -0x1.81203c2ec0000p-8 },
        { 0x1.008040614b195p+0, -0x1.0040979240000p-9 },
        { 0x1.fe01ff726fa1ap-1, 0x1.feff384900000p-9 },
        { 0x1.fa11cc261ea74p-1, 0x1.7dc41353d0000p-7 },
        { 0x1.f6310b081992ep-1, 0x1.3cea3c4c28000p-6 },
        { 0x1.f25f63ceeadcdp-1, 0x1.b9fc114890000p-6 },
        { 0x1.ee9c8039113e7p-1, 0x1.1b0d8ce110000p-5 },
        { 0x1.eae8078cbb1abp-1, 0x1.58a5bd001c000p-5 },
        { 0x1.e741aa29d0c9bp-1, 0x1.95c8340d88000p-5 },
        { 0x1.e3a91830a99b5p-1, 0x1.d276aef578000p-5 },
        { 0x1.e01e009609a56p-1, 0x1.07598e598c000p-4 },
        { 0x1.dca01e577bb98p-1, 0x1.253f5e30d2000p-4 },
        { 0x1.d92f20b7c9103p-1, 0x1.42edd8b380000p-4 },
        { 0x1.d5cac66fb5ccep-1, 0x1.606598757c000p-4 },
        { 0x1.d272caa5ede9dp-1, 0x1.7da76356a0000p-4 },
        { 0x1.cf26e3e6b2ccdp-1, 0x1.9ab434e1c6000p-4 },
        { 0x1.cbe6da2a77902p-1, 0x1.b78c7bb0d6000p-4 },
        { 0x1.c8b266d37086dp-1, 0x1.d431332e72000p-4 },
        { 0x1.c5894bd5d5804p-1, 0x1.f0a3171de6000p-4 },
        { 0x1.c26b533bb9f8cp-1, 0x1.067152b914000p-3 },
        { 0x1.bf583eeece73fp-1, 0x1.147858292b000p-3 },
        { 0x1.bc4fd75db96c1p-1, 0x1.2266ecdca3000p-3 },
        { 0x1.b951e0c864a28p-1, 0x1.303d7a6c55000p-3 },
        { 0x1.b65e2c5ef3e2cp-1, 0x1.3dfc33c331000p-3 },
        { 0x1.b374867c9888bp-1, 0x1.4ba366b7a8000p-3 },
        { 0x1.b094b211d304ap-1, 0x1.5933928d1f000p-3 },
        { 0x1.adbe885f2ef7ep-1, 0x1.66acd2418f000p-3 },
        { 0x1.aaf1d31603da2p-1, 0x1.740f8ec669000p-3 },
        { 0x1.a82e63fd358a7p-1, 0x1.815c0f51af000p-3 },
        { 0x1.a5740ef09738bp-1, 0x1.8e92954f68000p-3 },
        { 0x1.a2c2a90ab4b27p-1, 0x1.9bb3602f84000p-3 },
        { 0x1.a01a01393f2d1p-1, 0x1.a8bed1c2c0000p-3 },
        { 0x1.9d79f24db3c1bp-1, 0x1.b5b515c01d000p-3 },
        { 0x1.9ae2505c7b190p-1, 0x1.c2967ccbcc000p-3 },
        { 0x1.9852ef297ce2fp-1, 0x1.cf635d5486000p-3 },
        { 0x1.95cbaeea44b75p-1, 0x1.dc1bd3446c000p-3 },
        { 0x1.934c69de74838p-1, 0x1.e8c01b8cfe000p-3 },
        { 0x1.90d4f2f6752e6p-1, 0x1.f5509c0179000p-3 },
        { 0x1.8e6528effd79dp-1, 0x1.00e6c121fb800p-2 },
        { 0x1.8bfce9fcc007cp-1, 0x1.071b80e93d000p-2 },
        { 0x1.899c0dabec30ep-1, 0x1.0d46b9e867000p-2 },
        { 0x1.87427aa2317fbp-1, 0x1.13687334bd000p-2 },
        { 0x1.84f00acb39a08p-1, 0x1.1980d67234800p-2 },
        { 0x1.82a49e8653e55p-1, 0x1.1f8ffe0cc8000p-2 },
        { 0x1.8060195f40260p-1, 0x1.2595fd7636800p-2 },
        { 0x1.7e22563e0a329p-1, 0x1.2b9300914a800p-2 },
        { 0x1.7beb377dcb5adp-1, 0x1.3187210436000p-2 },
        { 0x1.79baa679725c2p-1, 0x1.377266dec1800p-2 },
        { 0x1.77907f2170657p-1, 0x1.3d54ffbaf3000p-2 },
        { 0x1.756cadbd6130cp-1, 0x1.432eee32fe000p-2 },
    };
    // The same centres as logTable, with c equal to first + second and second far below first's
    // last bit. log subtracts both parts from z, so z - c is formed to beyond double precision
    // before it is multiplied by 1/c. Index i means the same centre in both tables. For example, i
    // = 16 here sits near 0.752.
    constexpr CentreEntry logCentres[logTableSize] = {
        { 0x1.61000014fb66bp-1, 0x1.e026c91425b3cp-56 },
        { 0x1.63000034db495p-1, 0x1.dbfea48005d41p-55 },
        { 0x1.650000d94d478p-1, 0x1.e7fa786d6a5b7p-55 },
        { 0x1.67000074e6fadp-1, 0x1.1fcea6b54254cp-57 },
        { 0x1.68ffffedf0faep-1, -0x1.c7e274c590efdp-56 },
        { 0x1.6b0000763c5bcp-1, -0x1.ac16848dcda01p-55 },
        { 0x1.6d0001e5cc1f6p-1, 0x1.33f1c9d499311p-55 },
        { 0x1.6efffeb05f63ep-1, -0x1.e80041ae22d53p-56 },
        { 0x1.710000e86978p-1, 0x1.bff6671097952p-56 },
        { 0x1.72ffffc67e912p-1, 0x1.c00e226bd8724p-55 },
        { 0x1.74fffdf81116ap-1, -0x1.e02916ef101d2p-57 },
        { 0x1.770000f679c9p-1, -0x1.7fc71cd549c74p-57 },
        { 0x1.78ffffa7ec835p-1, 0x1.1bec19ef50483p-55 },
        { 0x1.7affffe20c2e6p-1, -0x1.07e1729cc6465p-56 },
        { 0x1.7cfffed3fc9p-1, -0x1.08072087b8b1cp-55 },
        { 0x1.7efffe9261a76p-1, 0x1.dc0286d9df9aep-55 },
        { 0x1.81000049ca3e8p-1, 0x1.97fd251e54c33p-55 },
        { 0x1.8300017932c8fp-1, -0x1.afee9b630f381p-55 },
        { 0x1.850000633739cp-1, 0x1.9bfbf6b6535bcp-55 },
        { 0x1.87000204289c6p-1, -0x1.bbf65f3117b75p-55 },
        { 0x1.88fffebf57904p-1, -0x1.9006ea23dcb57p-55 },
        { 0x1.8b00022bc04dfp-1, -0x1.d00df38e04b0ap-56 },
        { 0x1.8cfffe50c1b8ap-1, -0x1.8007146ff9f05p-55 },
        { 0x1.8effffc918e43p-1, 0x1.3817bd07a7038p-55 },
        { 0x1.910001efa5fc7p-1, 0x1.93e9176dfb403p-55 },
        { 0x1.9300013467bb9p-1, 0x1.f804e4b980276p-56 },
        { 0x1.94fffe6ee076fp-1, -0x1.f7ef0d9ff622ep-55 },
        { 0x1.96fffde3c12d1p-1, -0x1.082aa962638bap-56 },
        { 0x1.98ffff4458a0dp-1, -0x1.7801b9164a8efp-55 },
        { 0x1.9afffdd982e3ep-1, -0x1.740e08a5a9337p-55 },
        { 0x1.9cfffed49fb66p-1, 0x1.fce08c19bep-60 },
        { 0x1.9f00020f19c51p-1, -0x1.a3faa27885b0ap-55 },
        { 0x1.a10001145b006p-1, 0x1.4ff489958da56p-56 },
        { 0x1.a300007bbf6fap-1, 0x1.cbeab8a2b6d18p-55 },
        { 0x1.a500010971d79p-1, 0x1.8fecadd78793p-55 },
        { 0x1.a70001df52e48p-1, -0x1.f41763dd8abdbp-55 },
        { 0x1.a90001c593352p-1, -0x1.ebf0284c27612p-55 },
        { 0x1.ab0002a4f3e4bp-1, -0x1.9fd043cff3f5fp-57 },
        { 0x1.acfffd7ae1ed1p-1, -0x1.23ee7129070b4p-55 },
        { 0x1.aefffee510478p-1, 0x1.a063ee00edea3p-57 },
        { 0x1.b0fffdb650d5bp-1, 0x1.a06c8381f0ab9p-58 },
        { 0x1.b2ffffeaaca57p-1, -0x1.9011e74233c1dp-56 },
        { 0x1.b4fffd995badcp-1, -0x1.9ff1068862a9fp-56 },
        { 0x1.b7000249e659cp-1, 0x1.aff45d0864f3ep-55 },
        { 0x1.b8ffff987164p-1, 0x1.cfe7796c2c3f9p-56 },
        { 0x1.bafffd204cb4fp-1, -0x1.3ff27eef22bc4p-57 },
        { 0x1.bcfffd2415c45p-1, -0x1.cffb7ee3bea21p-57 },
        { 0x1.beffff86309dfp-1, -0x1.14103972e0b5cp-55 },
        { 0x1.c0fffe1b57653p-1, 0x1.bc16494b76a19p-55 },
        { 0x1.c2ffff1fa57e3p-1, -0x1.4feef8d30c6edp-57 },
        { 0x1.c4fffdcbfe424p-1, -0x1.43f68bcec4775p-55 },
        { 0x1.c6fffed54b9f7p-1, 0x1.47ea3f053e0ecp-55 },
        { 0x1.c8fffeb998fd5p-1, 0x1.383068df992f1p-56 },
        { 0x1.cb0002125219ap-1, -0x1.8fd8e64180e04p-57 },
        { 0x1.ccfffdd94469cp-1, 0x1.e7ebe1cc7ea72p-55 },
        { 0x1.cefffeafdc476p-1, 0x1.ebe39ad9f88fep-55 },
        { 0x1.d1000169af82bp-1, 0x1.57d91a8b95a71p-56 },
        { 0x1.d30000d0ff71dp-1, 0x1.9c1906970c7dap-55 },
        { 0x1.d4fffea790fc4p-1, -0x1.80e37c558fe0cp-58 },
        { 0x1.d70002edc87e5p-1, -0x1.f80d64dc10f44p-56 },
        { 0x1.d900021dc82aap-1, -0x1.47c8f94fd5c5cp-56 },
        { 0x1.dafffd86b0283p-1, 0x1.c7f1dc521617ep-55 },
        { 0x1.dd000296c4739p-1, 0x1.8019eb2ffb153p-55 },
        { 0x1.defffe54490f5p-1, 0x1.e00d2c652cc89p-57 },
        { 0x1.e0fffcdabf694p-1, -0x1.f8340202d69d2p-56 },
        { 0x1.e2fffdb52c8ddp-1, 0x1.b00c1ca1b0864p-56 },
        { 0x1.e4ffff24216efp-1, 0x1.2ffa8b094ab51p-56 },
        { 0x1.e6fffe88a5e11p-1, -0x1.7f673b1efbe59p-58 },
        { 0x1.e9000119eff0dp-1, -0x1.4808d5e0bc801p-55 },
        { 0x1.eafffdfa51744p-1, 0x1.80006d54320b5p-56 },
        { 0x1.ed0001a127fa1p-1, -0x1.002f860565c92p-58 },
        { 0x1.ef00007babcc4p-1, -0x1.540445d35e611p-55 },
        { 0x1.f0ffff57a8d02p-1, -0x1.ffb3139ef9105p-59 },
        { 0x1.f30001ee58ac7p-1, 0x1.a81acf2731155p-55 },
        { 0x1.f4ffff5823494p-1, 0x1.a3f41d4d7c743p-55 },
        { 0x1.f6ffffca94c6bp-1, -0x1.202f41c987875p-57 },
        { 0x1.f8fffe1f9c441p-1, 0x1.77dd1f477e74bp-56 },
        { 0x1.fafffd2e0e37ep-1, -0x1.f01199a7ca331p-57 },
        { 0x1.fd0001c77e49ep-1, 0x1.181ee4bceacb1p-56 },
        { 0x1.feffff7e0c331p-1, -0x1.e05370170875ap-57 },
        { 0x1.00ffff465606ep+0, -0x1.a7ead491c0adap-55 },
        { 0x1.02ffff3867a58p+0, -0x1.77f69c3fcb2ep-54 },
        { 0x1.04ffffdfc0d17p+0, 0x1.7bffe34cb945bp-54 },
        { 0x1.0700003cd4d82p+0, 0x1.20083c0e456cbp-55 },
        { 0x1.08ffff9f2cbe8p+0, -0x1.dffdfbe37751ap-57 },
        { 0x1.0b000010cda65p+0, -0x1.13f7faee626ebp-54 },
        { 0x1.0d00001a4d338p+0, 0x1.07dfa79489ff7p-55 },
        { 0x1.0effffadafdfdp+0, -0x1.7040570d66bcp-56 },
        { 0x1.110000bbafd96p+0, 0x1.e80d4846d0b62p-55 },
        { 0x1.12ffffae5f45dp+0, 0x1.dbffa64fd36efp-54 },
        { 0x1.150000dd59ad9p+0, 0x1.a0077701250aep-54 },
        { 0x1.170000f21559ap+0, 0x1.dfdf9e2e3deeep-55 },
        { 0x1.18ffffc275426p+0, 0x1.10030dc3b7273p-54 },
        { 0x1.1b000123d3c59p+0, 0x1.97f7980030188p-54 },
        { 0x1.1cffff8299eb7p+0, -0x1.5f932ab9f8c67p-57 },
        { 0x1.1effff48ad4p+0, 0x1.37fbf9da75bebp-54 },
        { 0x1.210000c8b86a4p+0, 0x1.f806b91fd5b22p-54 },
        { 0x1.2300003854303p+0, 0x1.3ffc2eb9fbf33p-54 },
        { 0x1.24fffffbcf684p+0, 0x1.601e77e2e2e72p-56 },
        { 0x1.26ffff52921d9p+0, 0x1.ffcbb767f0c61p-56 },
        { 0x1.2900014933a3cp+0, -0x1.202ca3c02412bp-56 },
        { 0x1.2b00014556313p+0, -0x1.2808233f21f02p-54 },
        { 0x1.2cfffebfe523bp+0, -0x1.8ff7e384fdcf2p-55 },
        { 0x1.2f0000bb8ad96p+0, -0x1.5ff51503041c5p-55 },
        { 0x1.30ffffb7ae2afp+0, -0x1.10071885e289dp-55 },
        { 0x1.32ffffeac5f7fp+0, -0x1.1ff5d3fb7b715p-54 },
        { 0x1.350000ca66756p+0, 0x1.57f82228b82bdp-54 },
        { 0x1.3700011fbf721p+0, 0x1.000bac40dd5ccp-55 },
        { 0x1.38ffff9592fb9p+0, -0x1.43f9d2db2a751p-54 },
        { 0x1.3b00004ddd242p+0, 0x1.57f6b707638e1p-55 },
        { 0x1.3cffff5b2c957p+0, 0x1.a023a10bf1231p-56 },
        { 0x1.3efffeab0b418p+0, 0x1.87f6d66b152bp-54 },
        { 0x1.410001532aff4p+0, 0x1.7f8375f198524p-57 },
        { 0x1.4300017478b29p+0, 0x1.301e672dc5143p-55 },
        { 0x1.44fffe795b463p+0, 0x1.9ff69b8b2895ap-55 },
        { 0x1.46fffe80475ep+0, -0x1.5c0b19bc2f254p-54 },
        { 0x1.48fffef6fc1e7p+0, 0x1.b4009f23a2a72p-54 },
        { 0x1.4afffe5bea704p+0, -0x1.4ffb7bf0d7d45p-54 },
        { 0x1.4d000171027dep+0, -0x1.9c06471dc6a3dp-54 },
        { 0x1.4f0000ff03ee2p+0, 0x1.77f890b85531cp-54 },
        { 0x1.5100012dc4bd1p+0, 0x1.004657166a436p-57 },
        { 0x1.530001605277ap+0, -0x1.6bfcece233209p-54 },
        { 0x1.54fffecdb704cp+0, -0x1.902720505a1d7p-55 },
        { 0x1.56fffef5f54a9p+0, 0x1.bbfe60ec96412p-54 },
        { 0x1.5900017e61012p+0, 0x1.87ec581afef9p-55 },
        { 0x1.5b00003c93e92p+0, -0x1.f41080abf0ccp-54 },
        { 0x1.5d0001d4919bcp+0, -0x1.8812afb254729p-54 },
        { 0x1.5efffe7b87a89p+0, -0x1.47eb780ed6904p-54 },
    };

    // log2: the same for 64 subintervals, with log2(c).
    constexpr CentreEntry log2Table[log2TableSize] = {
        { 0x1.724286bb1acf8p+0, -0x1.1095feecdb000p-1 },
        { 0x1.6e1f766d2cca1p+0, -0x1.08494bd76d000p-1 },
        { 0x1.6a13d0e30d48ap+0, -0x1.00143aee8f800p-1 },
        { 0x1.661ec32d06c85p+0, -0x1.efec5360b4000p-2 },
        { 0x1.623fa951198f8p+0, -0x1.dfdd91ab7e000p-2 },
        { 0x1.5e75ba4cf026cp+0, -0x1.cffae0cc79000p-2 },
        { 0x1.5ac055a214fb8p+0, -0x1.c043811fda000p-2 },
        { 0x1.571ed0f166e1ep+0, -0x1.b0b67323ae000p-2 },
        { 0x1.53909590bf835p+0, -0x1.a152f5a2db000p-2 },
        { 0x1.5014fed61adddp+0, -0x1.9217f5af86000p-2 },
        { 0x1.4cab88e487bd0p+0, -0x1.8304db0719000p-2 },
        { 0x1.49539b4334feep+0, -0x1.74189f9a9e000p-2 },
        { 0x1.460cbdfafd569p+0, -0x1.6552bb5199000p-2 },
        { 0x1.42d664ee4b953p+0, -0x1.56b23a29b1000p-2 },
        { 0x1.3fb01111dd8a6p+0, -0x1.483650f5fa000p-2 },
        { 0x1.3c995b70c5836p+0, -0x1.39de937f6a000p-2 },
        { 0x1.3991c4ab6fd4ap+0, -0x1.2baa1538d6000p-2 },
        { 0x1.3698e0ce099b5p+0, -0x1.1d98340ca4000p-2 },
        { 0x1.33ae48213e7b2p+0, -0x1.0fa853a40e000p-2 },
        { 0x1.30d191985bdb1p+0, -0x1.01d9c32e73000p-2 },
        { 0x1.2e025cab271d7p+0, -0x1.e857da2fa6000p-3 },
        { 0x1.2b404cf13cd82p+0, -0x1.cd3c8633d8000p-3 },
        { 0x1.288b02c7ccb50p+0, -0x1.b26034c14a000p-3 },
        { 0x1.25e2263944de5p+0, -0x1.97c1c2f4fe000p-3 },
        { 0x1.234563d8615b1p+0, -0x1.7d6023f800000p-3 },
        { 0x1.20b46e33eaf38p+0, -0x1.633a71a05e000p-3 },
        { 0x1.1e2eefdcda3ddp+0, -0x1.494f5e9570000p-3 },
        { 0x1.1bb4a580b3930p+0, -0x1.2f9e424e0a000p-3 },
        { 0x1.19453847f2200p+0, -0x1.162595afdc000p-3 },
        { 0x1.16e06c0d5d73cp+0, -0x1.f9c9a75bd8000p-4 },
        { 0x1.1485f47b7e4c2p+0, -0x1.c7b575bf9c000p-4 },
        { 0x1.12358ad0085d1p+0, -0x1.960c60ff48000p-4 },
        { 0x1.0fef00f532227p+0, -0x1.64ce247b60000p-4 },
        { 0x1.0db2077d03a8fp+0, -0x1.33f78b2014000p-4 },
        { 0x1.0b7e6d65980d9p+0, -0x1.0387d1a42c000p-4 },
        { 0x1.0953efe7b408dp+0, -0x1.a6f9208b50000p-5 },
        { 0x1.07325cac53b83p+0, -0x1.47a954f770000p-5 },
        { 0x1.05197e40d1b5cp+0, -0x1.d23a8c50c0000p-6 },
        { 0x1.03091c1208ea2p+0, -0x1.16a2629780000p-6 },
        { 0x1.0101025b37e21p+0, -0x1.720f8d8e80000p-8 },
        { 0x1.fc07ef9caa76bp-1, 0x1.6fe53b1500000p-7 },
        { 0x1.f4465d3f6f184p-1, 0x1.11ccce10f8000p-5 },
        { 0x1.ecc079f84107fp-1, 0x1.c4dfc8c8b8000p-5 },
        { 0x1.e573a99975ae8p-1, 0x1.3aa321e574000p-4 },
        { 0x1.de5d6f0bd3de6p-1, 0x1.918a0d08b8000p-4 },
        { 0x1.d77b681ff38b3p-1, 0x1.e72e9da044000p-4 },
        { 0x1.d0cb5724de943p-1, 0x1.1dcd2507f6000p-3 },
        { 0x1.ca4b2dc0e7563p-1, 0x1.476ab03dea000p-3 },
        { 0x1.c3f8ee8d6cb51p-1, 0x1.7074377e22000p-3 },
        { 0x1.bdd2b4f020c4cp-1, 0x1.98ede8ba94000p-3 },
        { 0x1.b7d6c006015cap-1, 0x1.c0db86ad2e000p-3 },
        { 0x1.b20366e2e338fp-1, 0x1.e840aafcee000p-3 },
        { 0x1.ac57026295039p-1, 0x1.0790ab4678000p-2 },
        { 0x1.a6d01bc2731ddp-1, 0x1.1ac056801c000p-2 },
        { 0x1.a16d3bc3ff18bp-1, 0x1.2db11d4fee000p-2 },
        { 0x1.9c2d14967feadp-1, 0x1.406464ec58000p-2 },
        { 0x1.970e4f47c9902p-1, 0x1.52dbe093af000p-2 },
        { 0x1.920fb3982bcf2p-1, 0x1.651902050d000p-2 },
        { 0x1.8d30187f759f1p-1, 0x1.771d2cdeaf000p-2 },
        { 0x1.886e5ebb9f66dp-1, 0x1.88e9c857d9000p-2 },
        { 0x1.83c97b658b994p-1, 0x1.9a80155e16000p-2 },
        { 0x1.7f405ffc61022p-1, 0x1.abe186ed3d000p-2 },
        { 0x1.7ad22181415cap-1, 0x1.bd0f2aea0e000p-2 },
        { 0x1.767dcf99eff8cp-1, 0x1.ce0a43dbf4000p-2 },
    };
    // log2's centres in two parts, parallel to log2Table. The centres sit on a grid twice as
    // coarse as logCentres: neighbouring first parts differ by about 2^-6 instead of 2^-7.
    constexpr CentreEntry log2Centres[log2TableSize] = {
        { 0x1.6200012b90a8ep-1, 0x1.904ab0644b605p-55 },
        { 0x1.66000045734a6p-1, 0x1.1ff9bea62f7a9p-57 },
        { 0x1.69fffc325f2c5p-1, 0x1.27ecfcb3c90bap-55 },
        { 0x1.6e00038b95a04p-1, 0x1.8ff8856739326p-55 },
        { 0x1.71fffe09994e3p-1, 0x1.afd40275f82b1p-55 },
        { 0x1.7600015590e1p-1, -0x1.2fd75b4238341p-56 },
        { 0x1.7a00012655bd5p-1, 0x1.808e67c242b76p-56 },
        { 0x1.7e0003259e9a6p-1, -0x1.208e426f622b7p-57 },
        { 0x1.81fffedb4b2d2p-1, -0x1.402461ea5c92fp-55 },
        { 0x1.860002dfafcc3p-1, 0x1.df7f4a2f29a1fp-57 },
        { 0x1.89ffff78c6b5p-1, -0x1.e0453094995fdp-55 },
        { 0x1.8e00039671566p-1, -0x1.a04f3bec77b45p-55 },
        { 0x1.91fffe2bf1745p-1, -0x1.7fa34400e203cp-56 },
        { 0x1.95fffcc5c9fd1p-1, -0x1.6ff8005a0695dp-56 },
        { 0x1.9a0003bba4767p-1, 0x1.0f8c4c4ec7e03p-56 },
        { 0x1.9dfffe7b92da5p-1, 0x1.e7fd9478c4602p-55 },
        { 0x1.a1fffd72efdafp-1, -0x1.a0c554dcdae7ep-57 },
        { 0x1.a5fffde04ff95p-1, 0x1.67da98ce9b26bp-55 },
        { 0x1.a9fffca5e8d2bp-1, -0x1.284c9b54c13dep-55 },
        { 0x1.adfffddad03eap-1, 0x1.812c8ea602e3cp-58 },
        { 0x1.b1ffff10d3d4dp-1, -0x1.efaddad27789cp-55 },
        { 0x1.b5fffce21165ap-1, 0x1.3cb1719c61237p-58 },
        { 0x1.b9fffd950e674p-1, 0x1.3f7d94194cep-56 },
        { 0x1.be000139ca8afp-1, 0x1.50ac4215d9bcp-56 },
        { 0x1.c20005b46df99p-1, 0x1.beea653e9c1c9p-57 },
        { 0x1.c600040b9f7aep-1, -0x1.c079f274a70d6p-56 },
        { 0x1.ca0006255fd8ap-1, -0x1.a0b4076e84c1fp-56 },
        { 0x1.cdfffd94c095dp-1, 0x1.8f933f99ab5d7p-55 },
        { 0x1.d1ffff975d6cfp-1, -0x1.82c08665fe1bep-58 },
        { 0x1.d5fffa2561c93p-1, -0x1.b04289bd295f3p-56 },
        { 0x1.d9fff9d228b0cp-1, 0x1.70251340fa236p-55 },
        { 0x1.de00065bc7e16p-1, -0x1.5011e16a4d80cp-56 },
        { 0x1.e200002f64791p-1, 0x1.9802f09ef62ep-55 },
        { 0x1.e600057d7a6d8p-1, -0x1.e0b75580cf7fap-56 },
        { 0x1.ea00027edc00cp-1, -0x1.c848309459811p-55 },
        { 0x1.ee0006cf5cb7cp-1, -0x1.f8027951576f4p-55 },
        { 0x1.f2000782b7dccp-1, -0x1.f81d97274538fp-55 },
        { 0x1.f6000260c450ap-1, -0x1.071002727ffdcp-59 },
        { 0x1.f9fffe88cd533p-1, -0x1.81bdce1fda8bp-58 },
        { 0x1.fdfffd50f8689p-1, 0x1.7f91acb918e6ep-55 },
        { 0x1.0200004292367p+0, 0x1.b7ff365324681p-54 },
        { 0x1.05fffe3e3d668p+0, 0x1.6fa08ddae957bp-55 },
        { 0x1.0a0000a85a757p+0, -0x1.7e2de80d3fb91p-58 },
        { 0x1.0e0001a5f3fccp+0, -0x1.1823305c5f014p-54 },
        { 0x1.11ffff8afbaf5p+0, -0x1.bfabb6680bac2p-55 },
        { 0x1.15fffe54d91adp+0, -0x1.d7f121737e7efp-54 },
        { 0x1.1a00011ac36e1p+0, 0x1.c000a0516f5ffp-54 },
        { 0x1.1e00019c84248p+0, -0x1.082fbe4da5dap-54 },
        { 0x1.220000ffe5e6ep+0, -0x1.8fdd04c9cfb43p-55 },
        { 0x1.26000269fd891p+0, 0x1.cfe2a7994d182p-55 },
        { 0x1.2a00029a6e6dap+0, -0x1.00273715e8bc5p-56 },
        { 0x1.2dfffe0293e39p+0, 0x1.b7c39dab2a6f9p-54 },
        { 0x1.31ffff7dcf082p+0, 0x1.df1336edc5254p-56 },
        { 0x1.35ffff05a8b6p+0, -0x1.e03564ccd31ebp-54 },
        { 0x1.3a0002e0eaeccp+0, 0x1.5f0e74bd3a477p-56 },
        { 0x1.3e000043bb236p+0, 0x1.c7dcb149d8833p-54 },
        { 0x1.4200002d187ffp+0, 0x1.e08afcf2d3d28p-56 },
        { 0x1.460000d387cb1p+0, 0x1.20837856599a6p-55 },
        { 0x1.4a00004569f89p+0, -0x1.9fa5c904fbcd2p-55 },
        { 0x1.4e000043543f3p+0, -0x1.81125ed175329p-56 },
        { 0x1.51fffcc027f0fp+0, 0x1.883d8847754dcp-54 },
        { 0x1.55ffffd87b36fp+0, -0x1.709e731d02807p-55 },
        { 0x1.59ffff21df7bap+0, 0x1.7f79f68727b02p-55 },
        { 0x1.5dfffebfc3481p+0, -0x1.180902e30e93ep-54 },
    };

    // N / ln2 with N = 128. Multiplying x by it gives the real number k whose nearest integer
    // picks the table entry and the power of two.
    constexpr double expInvLn2N = 0x1.71547652b82fep0 * expTableSize;
    // -ln2/N split into two parts. The high part ends in zero bits, so kd * expNegLn2HiN is exact
    // for the k that reach it, and the low part carries the rest of the constant. Together they
    // give r = x - k ln2/N to about 100 bits.
    constexpr double expNegLn2HiN = -0x1.62e42fefa0000p-8;
    constexpr double expNegLn2LoN = -0x1.cf79abc9e3b3ap-47;
    // 1.5 * 2^52. Adding it to z leaves a sum whose last mantissa bit is worth 1, so the addition
    // rounds z to the nearest integer k. The mantissa then holds 2^51 + k, whose low 7 bits are k
    // mod 128 even for negative k. Subtracting it again returns k as a double, for example z =
    // 184.66 gives kd = 185.
    constexpr double expShift = 0x1.8p52;
    // Coefficients of e^r - 1 - r, starting at the r^2 term. They are only good for |r| <=
    // ln2/256, which the table reduction guarantees.
    constexpr double expPoly[4] = { 0x1.ffffffffffdbdp-2, 0x1.555555555543cp-3, 0x1.55555cf172b91p-5, 0x1.1111167a4d017p-7 };
    // The same rounding constant divided by 128. Adding it rounds x to a multiple of 1/128, so the
    // low bits of the sum hold k = round(128 x). For example, x = 0.3 gives k = 38, kd = 0.296875
    // and r = 0.003125.
    constexpr double exp2Shift = 0x1.8p52 / expTableSize;
    // Coefficients of 2^r - 1 in powers of r, the first being close to ln2. They hold for |r| <=
    // 1/256.
    constexpr double exp2Poly[5] = { 0x1.62e42fefa39efp-1, 0x1.ebfbdff82c424p-3, 0x1.c6b08d70cf4b5p-5,
                                     0x1.3b2abd24650ccp-7, 0x1.5d7e09b4e3a84p-10 };

    // scale (1 + tmp) where scale's exponent may have left the range: k > 0 may overflow, k < 0
    // may underflow (rounded once before it is scaled into the subnormal range).
    double scaleSpecialCase (double tmp, std::uint64_t sbits, std::uint64_t ki, std::uint64_t positiveOffset, double positiveScale) noexcept
    {
        // Bit 31 of ki is the sign bit of k seen as a 32-bit integer. The mantissa holds 2^51 + k,
        // and the k that reach here are far smaller than 2^31 in magnitude, so bit 31 is set
        // exactly when k is negative.
        if ((ki & 0x80000000u) == 0)
        {
            // For positive k, sbits has an exponent field that may lie past the largest double.
            // Lowering it by positiveOffset makes scale representable, and the closing multiply by
            // 2^positiveOffset restores the value. Any overflow to infinity then happens in that
            // one final rounding: exp passes 1009 with 2^1009, exp2 passes 1 with 2.0.
            sbits -= positiveOffset << 52;
            const double scale = doubleOf (sbits);
            return positiveScale * (scale + scale * tmp);
        }
        sbits += 1022ull << 52;
        const double scale = doubleOf (sbits);
        double y = scale + scale * tmp;
        // y < 1 means the result will be subnormal, and a plain multiply by 2^-1022 would round y
        // once here and again at that multiply. Adding 1.0 gives hi a last bit of 2^-52, which
        // matches the subnormal grid of 2^-1074 after scaling. lo gathers the error of scale * tmp
        // and of 1 + y, so hi + lo rounds only once onto that grid, and subtracting 1.0 afterwards
        // is exact.
        if (y < 1.0)
        {
            double lo = scale - y + scale * tmp;
            const double hi = 1.0 + y;
            lo = 1.0 - hi + y + lo;
            y = (hi + lo) - 1.0;
            // The assignment makes a zero result +0 whatever sign it had. A -0 can arise from (hi
            // + lo) - 1.0 only when rounding is toward negative.
            if (y == 0.0)
                y = 0.0;
        }
        // Exact when y already lies on the subnormal grid. Otherwise this is the only rounding,
        // and it is where underflow is signalled.
        return 0x1p-1022 * y;
    }

    // ln2 in two parts. The high part ends in zero bits, so kd * ln2Hi is exact for any binary
    // exponent k a double can have, including the -52 shift applied to subnormals.
    constexpr double ln2Hi = 0x1.62e42fefa3800p-1, ln2Lo = 0x1.ef35793c76730p-45;
    // Taylor-like coefficients of log(1 + r) from the r^2 term up, B[0] being exactly -1/2. They
    // are used only on the near-one interval, where no table lookup is done and more terms are
    // needed to stay accurate.
    constexpr double logPoly1[11] = { -0x1p-1,
                                      0x1.5555555555577p-2,
                                      -0x1.ffffffffffdcbp-3,
                                      0x1.999999995dd0cp-3,
                                      -0x1.55555556745a7p-3,
                                      0x1.24924a344de3p-3,
                                      -0x1.fffffa4423d65p-4,
                                      0x1.c7184282ad6cap-4,
                                      -0x1.999eb43b068ffp-4,
                                      0x1.78182f7afd085p-4,
                                      -0x1.5521375d145cdp-4 };
    // Shorter polynomial for log(1 + r) - r. It is enough because after dividing by a table
    // centre, |r| is at most about 1/256.
    constexpr double logPoly[5] = { -0x1.0000000000001p-1, 0x1.555555551305bp-2, -0x1.fffffffeb459p-3,
                                    0x1.999b324f10111p-3, -0x1.55575e506c89fp-3 };
    // 1/ln2 in a high part with trailing zero bits and a low remainder. log2 multiplies the upper
    // half of r by the high part and gathers the remaining products in lo.
    constexpr double invLn2Hi = 0x1.7154765200000p+0, invLn2Lo = 0x1.705fc2eefa200p-33;
    // Coefficients of log2(1 + r) from r^2 up, for the near-one path of log2. B[0] is -1/(2 ln2).
    constexpr double log2Poly1[10] = { -0x1.71547652b82fep-1, 0x1.ec709dc3a03f7p-2, -0x1.71547652b7c3fp-2,
                                       0x1.2776c50f05be4p-2, -0x1.ec709dd768fe5p-3, 0x1.a61761ec4e736p-3,
                                       -0x1.7153fbc64a79bp-3, 0x1.484d154f01b4ap-3, -0x1.289e4a72c383cp-3,
                                       0x1.0b32f285aee66p-3 };
    // Coefficients of log2(1 + r) from r^2 up, for the small r left after dividing by a log2 table
    // centre.
    constexpr double log2Poly[6] = { -0x1.71547652b8339p-1, 0x1.ec709dc3a04bep-2, -0x1.7154764702ffbp-2,
                                     0x1.2776c50034c48p-2, -0x1.ec7b328ea92bcp-3, 0x1.a6225e117f92ep-3 };
    // The bits of 0.6875. Subtracting them from the bits of x shifts each binade so that the
    // exponent field of the difference is k with x = 2^k z and z in [0.6875, 1.375). The top
    // mantissa bits of the difference then index the subinterval.
    constexpr std::uint64_t logOffset = 0x3fe6000000000000;

    //==============================================================================
    // sin and cos: fdlibm's kernels on [-pi/4, pi/4] after a reduction by multiples of pi/2.

    double kernelSin (double x, double y, int iy) noexcept
    {
        // Odd polynomial for sin on |x| <= pi/4. r groups the terms from S2 on, splitting them
        // with w = z^2 in a fixed order that the rounding depends on.
        constexpr double S1 = -1.66666666666666324348e-01, S2 = 8.33333333332248946124e-03,
                         S3 = -1.98412698298579493134e-04, S4 = 2.75573137070700676789e-06,
                         S5 = -2.50507602534068634195e-08, S6 = 1.58969099521155010221e-10;
        const double z = x * x;
        const double w = z * z;
        const double r = S2 + z * (S3 + z * S4) + z * w * (S5 + z * S6);
        // v = x^3. When iy is 0, y is taken as zero and the result is x + x^3 (S1 + z r).
        const double v = z * x;
        if (iy == 0)
            return x + v * (S1 + z * r);
        // With a tail y, sin(x + y) ≈ sin x + y cos x, and cos x ≈ 1 - z/2. The expression adds
        // y(1 - z/2) and the polynomial in an order that keeps the small terms apart from x until
        // the last subtraction.
        return x - ((z * (0.5 * y - v * r) - y) - v * S1);
    }

    // Even polynomial for cos(x + y) on |x| <= pi/4, with the tail entering as -x y. r covers the
    // terms from z^2 on.
    double kernelCos (double x, double y) noexcept
    {
        constexpr double C1 = 4.16666666666666019037e-02, C2 = -1.38888888888741095749e-03,
                         C3 = 2.48015872894767294178e-05, C4 = -2.75573143513906633035e-07,
                         C5 = 2.08757232129817482790e-09, C6 = -1.13596475577881948265e-11;
        const double z = x * x;
        double w = z * z;
        const double r = z * (C1 + z * (C2 + z * C3)) + w * w * (C4 + z * (C5 + z * C6));
        const double hz = 0.5 * z;
        // 1 - z/2 is rounded into w. ((1 - w) - hz) recovers exactly what that rounding dropped,
        // and it is added back together with z r - x y, so the leading subtraction loses nothing.
        w = 1.0 - hz;
        return w + (((1.0 - w) - hz) + (z * r - x * y));
    }

    // x - n pi/2 as y[0] + y[1], |y| <= pi/4; returns n. pi/2 in three parts of 33 bits and a
    // tail: exact for |x| < 2^20 pi/2; larger x are first taken modulo 2 pi (as a double).
    int reduceByHalfPi (double x, double* y) noexcept
    {
        // toint is 1.5 * 2^52, used to round to an integer by adding and subtracting it. pio4 is
        // pi/4 and invpio2 is 2/pi. pio2_1, pio2_2 and pio2_3 are successive 33-bit pieces of
        // pi/2, and each t constant is what remains of pi/2 after the pieces before it.
        constexpr double toint = 1.5 / 2.220446049250313080847e-16, pio4 = 0x1.921fb54442d18p-1;
        constexpr double invpio2 = 6.36619772367581382433e-01;
        constexpr double pio2_1 = 1.57079632673412561417e+00, pio2_1t = 6.07710050650619224932e-11;
        constexpr double pio2_2 = 6.07710050630396597660e-11, pio2_2t = 2.02226624879595063154e-21;
        constexpr double pio2_3 = 2.02226624871116645580e-21, pio2_3t = 8.47842766036889956997e-32;

        const bool negative = (bitsOf (x) >> 63) != 0;
        // The magnitude's high word is compared below against the high words of multiples of pi/4,
        // and later gives the exponent of x.
        std::uint32_t ix = highWord (x) & 0x7fffffff;
        // Near the first multiples of pi/2 one step with the 66-bit pi/2 suffices.
        const auto oneStep = [&] (int n) noexcept
        {
            // pio2_1 has 33 significant bits and n is at most 4, so m * pio2_1 is exact and so is
            // z. y[1] keeps the rounding error of y[0] minus the tail term, so y[0] + y[1] carries
            // the reduced angle beyond double precision.
            const double m = static_cast<double> (n);
            const double z = x - m * pio2_1;
            y[0] = z - m * pio2_1t;
            y[1] = (z - y[0]) - m * pio2_1t;
            return n;
        };
        // These are high words at or next to pi/2, pi, 3 pi/2 and 2 pi. There x - n pi/2 cancels
        // so many bits that one step is not enough, so they go to the general path, which can take
        // further steps.
        const bool nearMultiple = (ix & 0xfffff) == 0x921fb || ix == 0x4012d97c || ix == 0x401921fb;
        if (! nearMultiple && ix <= 0x401c463b) // |x| ~<= 9 pi/4, away from pi/2, pi, 3 pi/2 and 2 pi
        {
            // Picks the multiple of pi/2 nearest to |x| by comparing high words against thresholds
            // between the multiples. For example, x = 2.0 gives ix = 0x40000000, so n = 1 and y[0]
            // ≈ 0.4292.
            const int n = ix <= 0x4002d97c ? 1 : ix <= 0x400f6a7a ? 2
                                             : ix <= 0x4015fdbc   ? 3
                                                                  : 4;
            return oneStep (negative ? -n : n);
        }
        // x - x turns infinity or NaN into NaN. sin and cos catch these before calling, so this
        // branch serves other callers.
        if (ix >= 0x7ff00000) // infinity or NaN
        {
            y[0] = y[1] = x - x;
            return 0;
        }
        if (ix >= 0x413921fb) // |x| >= 2^20 pi/2: no angle of the engine's
        {
            // First the remainder by 2 pi as a double holds it, which IEEE defines to the bit:
            // no longer the true sine of so large an argument, but the same value everywhere,
            // and the quotient below stays a small integer.
            x = std::fmod (x, 2.0 * 3.141592653589793);
            // fmod's result is below 2 pi, so the high word is taken again before it is used to
            // pick the number of reduction steps.
            ix = highWord (x) & 0x7fffffff;
        }

        // Rounds x * 2/pi to the nearest integer through toint. For example, x = 100 gives 63.66,
        // so fn = 64 and r - w ≈ -0.531, within pi/4.
        double fn = x * invpio2 + toint - toint; // rint(x / (pi/2))
        int n = static_cast<std::int32_t> (fn);
        double r = x - fn * pio2_1;
        double w = fn * pio2_1t;
        // The rounded quotient can leave x - fn pi/2 just outside [-pi/4, pi/4], because x *
        // invpio2 was itself rounded. Moving n one step brings it back, and the kernels require
        // that range.
        if (r - w < -pio4)
        {
            --n;
            fn -= 1.0;
            r = x - fn * pio2_1;
            w = fn * pio2_1t;
        }
        else if (r - w > pio4)
        {
            ++n;
            fn += 1.0;
            r = x - fn * pio2_1;
            w = fn * pio2_1t;
        }
        y[0] = r - w;
        // ex and ey are the exponents of x and of the reduced y[0]. A gap of more than 16 means
        // that many leading bits cancelled, so the 33 + 53 bits of pi/2 used so far no longer give
        // y[0] to full precision.
        const auto ex = static_cast<int> (ix >> 20);
        auto ey = static_cast<int> (bitsOf (y[0]) >> 52 & 0x7ff);
        // A second step subtracts the next piece of pi/2. The error of that subtraction, ((t - r)
        // - w), goes into the new tail w.
        if (ex - ey > 16) // cancellation: a second step, good to 118 bits
        {
            double t = r;
            w = fn * pio2_2;
            r = t - w;
            w = fn * pio2_2t - ((t - r) - w);
            y[0] = r - w;
            ey = static_cast<int> (bitsOf (y[0]) >> 52 & 0x7ff);
            if (ex - ey > 49) // and a third, good to 151 bits
            {
                t = r;
                w = fn * pio2_3;
                r = t - w;
                w = fn * pio2_3t - ((t - r) - w);
                y[0] = r - w;
            }
        }
        // The tail of the reduced angle: what y[0] dropped from r, minus the tail term w. The
        // kernels take it as their y argument.
        y[1] = (r - y[0]) - w;
        return n;
    }
} // namespace

//==============================================================================
double exp (double x) noexcept
{
    // Exponent of |x|. The unsigned subtraction on the next line wraps for exponents below that of
    // 2^-54, so a single comparison catches both |x| < 2^-54 and |x| >= 512, as well as infinity
    // and NaN. For example, x = 0.5 has exponent 0x3fe and passes straight through.
    std::uint32_t abstop = top12 (x) & 0x7ff;
    if (abstop - top12 (0x1p-54) >= top12 (512.0) - top12 (0x1p-54))
    {
        // The wrap leaves a value of at least 2^31 only when abstop is below top12(2^-54). For
        // such x, e^x = 1 + x to double precision.
        if (abstop - top12 (0x1p-54) >= 0x80000000u) // tiny: 1 + x rounds as it should
            return 1.0 + x;
        // -inf gives exactly 0. +inf and NaN give 1 + x, that is inf or NaN. A finite |x| >= 1024
        // overflows to +inf when positive and underflows to +0 when negative, because e^-1024 is
        // below the smallest subnormal.
        if (abstop >= top12 (1024.0))
        {
            if (bitsOf (x) == bitsOf (-infinity))
                return 0.0;
            if (abstop >= top12 (infinity))
                return 1.0 + x;
            return (bitsOf (x) >> 63) != 0 ? underflow (0) : overflow (0);
        }
        // 512 <= |x| < 1024. abstop = 0 marks this case, so the final scaling goes through
        // scaleSpecialCase, where 2^(k/128) may lie outside the normal range.
        abstop = 0; // large |x|: the result may leave the normal range
    }
    // x = ln2 (k / N) + r, |r| <= ln2 / 2N.
    const double z = expInvLn2N * x;
    // Rounds z to k. For example, x = 1 gives z ≈ 184.66, so k = 185 and r = 1 - 185 ln2/128 ≈
    // -0.0018.
    double kd = z + expShift;
    const std::uint64_t ki = bitsOf (kd);
    kd -= expShift;
    const double r = x + kd * expNegLn2HiN + kd * expNegLn2LoN;
    // Each entry takes two slots, so the index is 2(k mod 128). For k = 185 that is 2 * 57 = 114.
    const std::uint64_t idx = 2 * (ki % expTableSize);
    // Shifts the low bits of ki up to bit 45. Its bits 45 to 51 hold k mod 128, which the table
    // entry has already had subtracted, so the net effect adds floor(k/128) to the exponent. The
    // 2^51 in ki is shifted out past bit 63. For k = 185 this gives scale ≈ 2 * 2^(57/128) ≈ 2.72.
    const std::uint64_t top = ki << (52 - expTableBits);
    const double tail = doubleOf (expTable[idx]);
    const std::uint64_t sbits = expTable[idx + 1] + top;
    const double r2 = r * r;
    const auto& C = expPoly;
    // tmp ≈ T + (e^r - 1), with the table's small correction T added first. scale (1 + tmp) is
    // then e^x, for example ≈ 2.71828 for x = 1.
    const double tmp = tail + r + r2 * (C[0] + r * C[1]) + r2 * r2 * (C[2] + r * C[3]);
    if (abstop == 0)
        return scaleSpecialCase (tmp, sbits, ki, 1009, 0x1p1009);
    const double scale = doubleOf (sbits);
    return scale + scale * tmp;
}

double exp2 (double x) noexcept
{
    // The same classification as exp: one unsigned comparison catches |x| < 2^-54, |x| >= 512,
    // infinity and NaN.
    std::uint32_t abstop = top12 (x) & 0x7ff;
    if (abstop - top12 (0x1p-54) >= top12 (512.0) - top12 (0x1p-54))
    {
        if (abstop - top12 (0x1p-54) >= 0x80000000u)
            return 1.0 + x;
        // Positive finite x >= 1024 overflows. Negative x at or below -1075 underflows: for
        // negative doubles a larger bit pattern means a larger magnitude. Negative x between -1075
        // and -1024 go on to the table path.
        if (abstop >= top12 (1024.0))
        {
            if (bitsOf (x) == bitsOf (-infinity))
                return 0.0;
            if (abstop >= top12 (infinity))
                return 1.0 + x;
            if ((bitsOf (x) >> 63) == 0)
                return overflow (0);
            if (bitsOf (x) >= bitsOf (-1075.0))
                return underflow (0);
        }
        // Doubling the bits drops the sign, so this compares |x| with 928. Only beyond that can
        // 2^(k/128) leave the normal range, so |x| in [512, 928] keeps the plain scaling.
        if (2 * bitsOf (x) > 2 * bitsOf (928.0))
            abstop = 0;
    }
    // x = k / N + r, |r| <= 1 / 2N.
    double kd = x + exp2Shift;
    const std::uint64_t ki = bitsOf (kd);
    kd -= exp2Shift;
    const double r = x - kd;
    const std::uint64_t idx = 2 * (ki % expTableSize);
    const std::uint64_t top = ki << (52 - expTableBits);
    const double tail = doubleOf (expTable[idx]);
    const std::uint64_t sbits = expTable[idx + 1] + top;
    const double r2 = r * r;
    const auto& C = exp2Poly;
    const double tmp = tail + r * C[0] + r2 * (C[1] + r * C[2]) + r2 * r2 * (C[3] + r * C[4]);
    // The offset 1 with factor 2.0 is enough here, because positive x reaching this point are
    // below 1024.
    if (abstop == 0)
        return scaleSpecialCase (tmp, sbits, ki, 1, 2.0);
    const double scale = doubleOf (sbits);
    return scale + scale * tmp;
}

double log (double x) noexcept
{
    // Near-one path. The unsigned subtraction is below the width only for bit patterns in
    // [nearOneLow, nearOneHigh). Negative x have the sign bit set, so their bits are far above the
    // range and they are excluded.
    std::uint64_t ix = bitsOf (x);
    const std::uint32_t top = top16 (x);
    constexpr std::uint64_t nearOneLow = 0x3fee000000000000; // 1 - 2^-4
    constexpr std::uint64_t nearOneHigh = 0x3ff1090000000000; // 1 + 0x1.09p-4
    if (ix - nearOneLow < nearOneHigh - nearOneLow)
    {
        // log(1) is returned as exactly +0. The polynomial would otherwise be evaluated at r = 0.
        if (ix == bitsOf (1.0))
            return 0.0;
        const auto& B = logPoly1;
        const double r = x - 1.0;
        const double r2 = r * r;
        const double r3 = r * r2;
        // y collects the terms from r^3 up. r^2/2 is handled below in extra precision, because it
        // is the largest term after r itself.
        double y = r3 * (B[1] + r * B[2] + r2 * B[3] + r3 * (B[4] + r * B[5] + r2 * B[6] + r3 * (B[7] + r * B[8] + r2 * B[9] + r3 * B[10])));
        // r - r^2 / 2 with the square split to keep it exact.
        double w = r * 0x1p27;
        const double rhi = r + w - w;
        const double rlo = r - rhi;
        // w = -rhi^2/2 exactly. hi = r + w rounded, and lo keeps what that rounding lost. Because
        // r^2 - rhi^2 = rlo (rhi + r), the term -0.5 * rlo (rhi + r) adds back the part of -r^2/2
        // that rhi missed.
        w = rhi * rhi * B[0];
        const double hi = r + w;
        double lo = r - hi + w;
        lo += B[0] * rlo * (rhi + r);
        // The small parts are added first and hi last, so their rounding errors fall below hi's
        // last bit.
        y += lo;
        y += hi;
        return y;
    }
    // Unsigned wrap again. top < 0x0010 covers zero and subnormals. top >= 0x7ff0 covers infinity,
    // NaN and, through the sign bit, every negative x.
    if (top - 0x0010 >= 0x7ff0 - 0x0010) // subnormal, zero, negative, infinite or NaN
    {
        // ±0 gives -inf, and the division raises divide-by-zero.
        if (ix * 2 == 0)
            return -1.0 / 0.0;
        if (ix == bitsOf (infinity))
            return x;
        // Negative or NaN input gives NaN; -0 has already been handled above.
        if ((top & 0x8000) != 0 || (top & 0x7ff0) == 0x7ff0)
            return invalid (x);
        // A subnormal is multiplied by 2^52 to make it normal, then 52 is taken off the exponent
        // field. ix then stands for the same value with an exponent below the normal range. For
        // example, x = 2^-1060 ends with k = -1060.
        ix = bitsOf (x * 0x1p52);
        ix -= 52ull << 52;
    }
    // x = 2^k z, z in [0.6875, 1.375) near a centre c: log(x) = k ln2 + log(c) + log(z / c).
    const std::uint64_t tmp = ix - logOffset;
    const auto i = static_cast<std::size_t> ((tmp >> (52 - logTableBits)) % logTableSize);
    const auto k = static_cast<int> (static_cast<std::int64_t> (tmp) >> 52);
    // Takes k out of the exponent field, leaving z in [0.6875, 1.375). The mantissa bits are
    // unchanged, so z is exact.
    const std::uint64_t iz = ix - (tmp & 0xfffull << 52);
    const double invc = logTable[i].first, logc = logTable[i].second;
    const double z = doubleOf (iz);
    // r = z/c - 1, formed as (z - c) / c with c subtracted in both parts. Multiplying by the
    // stored 1/c then keeps |r| around 1/256 or less.
    const double r = (z - logCentres[i].first - logCentres[i].second) * invc;
    const auto kd = static_cast<double> (k);
    // w = k ln2 + log c. hi adds r to it, and lo takes the rounding error of that addition
    // together with k times the low part of ln2.
    const double w = kd * ln2Hi + logc;
    const double hi = w + r;
    const double lo = w - hi + r + kd * ln2Lo;
    const double r2 = r * r;
    const auto& A = logPoly;
    // The polynomial starts at r^2, because r itself is already in hi. hi is added last.
    return lo + r2 * A[0] + r * r2 * (A[1] + r * A[2] + r2 * (A[3] + r * A[4])) + hi;
}

double log2 (double x) noexcept
{
    // Same structure as log, with a narrower near-one interval and a 64-entry table. The near-one
    // test excludes negative x in the same way.
    std::uint64_t ix = bitsOf (x);
    const std::uint32_t top = top16 (x);
    constexpr std::uint64_t nearOneLow = 0x3feea4af00000000; // 1 - 0x1.5b51p-5
    constexpr std::uint64_t nearOneHigh = 0x3ff0b55900000000; // 1 + 0x1.6ab2p-5
    if (ix - nearOneLow < nearOneHigh - nearOneLow)
    {
        if (ix == bitsOf (1.0))
            return 0.0;
        const auto& B = log2Poly1;
        const double r = x - 1.0;
        // Clearing the low 32 bits leaves rhi with the leading bits of r. hi = rhi / ln2 is then a
        // large part with little rounding, and lo collects rlo/ln2 and r times the low part of
        // 1/ln2.
        const double rhi = doubleOf (bitsOf (r) & (~0ull << 32));
        const double rlo = r - rhi;
        const double hi = rhi * invLn2Hi;
        double lo = rlo * invLn2Hi + r * invLn2Lo;
        const double r2 = r * r;
        const double r4 = r2 * r2;
        // The r^2 and r^3 terms go into y together with hi. The next line adds the rounding error
        // of hi + p to lo before the higher terms are added.
        const double p = r2 * (B[0] + r * B[1]);
        double y = hi + p;
        lo += hi - y + p;
        lo += r4 * (B[2] + r * B[3] + r2 * (B[4] + r * B[5]) + r4 * (B[6] + r * B[7] + r2 * (B[8] + r * B[9])));
        y += lo;
        return y;
    }
    // The same special-value filter as log: ±0 gives -inf, +inf gives +inf, negatives and NaN give
    // NaN, and subnormals are renormalized by 2^52.
    if (top - 0x0010 >= 0x7ff0 - 0x0010)
    {
        if (ix * 2 == 0)
            return -1.0 / 0.0;
        if (ix == bitsOf (infinity))
            return x;
        if ((top & 0x8000) != 0 || (top & 0x7ff0) == 0x7ff0)
            return invalid (x);
        ix = bitsOf (x * 0x1p52);
        ix -= 52ull << 52;
    }
    // log2(x) = k + log2(c) + log2(z / c)
    const std::uint64_t tmp = ix - logOffset;
    // Six index bits. With x = 3, tmp = 0x0022000000000000 gives i = (0x22 << 2) mod 64 = 8, whose
    // centre is near 0.754, and k = 2.
    const auto i = static_cast<std::size_t> ((tmp >> (52 - log2TableBits)) % log2TableSize);
    const auto k = static_cast<int> (static_cast<std::int64_t> (tmp) >> 52);
    const std::uint64_t iz = ix - (tmp & 0xfffull << 52);
    const double invc = log2Table[i].first, logc = log2Table[i].second;
    const double z = doubleOf (iz);
    const auto kd = static_cast<double> (k);
    // r = z/c - 1, with c subtracted in two parts as in log.
    const double r = (z - log2Centres[i].first - log2Centres[i].second) * invc;
    const double rhi = doubleOf (bitsOf (r) & (~0ull << 32));
    const double rlo = r - rhi;
    const double t1 = rhi * invLn2Hi;
    const double t2 = rlo * invLn2Hi + r * invLn2Lo;
    // k + log2(c) is the leading part. hi adds the leading part of r/ln2 to it, and lo gathers
    // that addition's rounding error with the remaining small products t2.
    const double t3 = kd + logc;
    const double hi = t3 + t1;
    const double lo = t3 - hi + t1 + t2;
    const double r2 = r * r;
    const double r4 = r2 * r2;
    const auto& A = log2Poly;
    const double p = A[0] + r * A[1] + r2 * (A[2] + r * A[3]) + r4 * (A[4] + r * A[5]);
    // r2 * p holds every term of log2(1 + r) from r^2 up. The small parts are added before hi.
    return lo + r2 * p + hi;
}

//==============================================================================
double sin (double x) noexcept
{
    const std::uint32_t ix = highWord (x) & 0x7fffffff;
    // For |x| up to about pi/4 the kernel is used directly, with no reduction and a zero tail.
    if (ix <= 0x3fe921fb) // |x| ~< pi/4
    {
        // Below 2^-26 the cubic term is under half an ulp of x, so sin x rounds to x.
        if (ix < 0x3e500000) // |x| < 2^-26
            return x;
        return kernelSin (x, 0.0, 0);
    }
    // Infinity and NaN give NaN.
    if (ix >= 0x7ff00000)
        return x - x;
    double y[2];
    const int n = reduceByHalfPi (x, y);
    // n & 3 is n mod 4 for negative n as well, since -1 & 3 = 3. sin(y + n pi/2) cycles through
    // sin y, cos y, -sin y and -cos y. For example, x = 2 gives n = 1 and cos(0.4292) ≈ 0.9093 =
    // sin 2.
    switch (n & 3)
    {
        case 0:
            return kernelSin (y[0], y[1], 1);
        case 1:
            return kernelCos (y[0], y[1]);
        case 2:
            return -kernelSin (y[0], y[1], 1);
        default:
            return -kernelCos (y[0], y[1]);
    }
}

double cos (double x) noexcept
{
    const std::uint32_t ix = highWord (x) & 0x7fffffff;
    // |x| up to about pi/4 goes straight to the kernel with a zero tail.
    if (ix <= 0x3fe921fb)
    {
        // Below 2^-27 sqrt(2), x^2/2 is under half an ulp of 1, so cos x rounds to 1.
        if (ix < 0x3e46a09e) // |x| < 2^-27 sqrt(2)
            return 1.0;
        return kernelCos (x, 0.0);
    }
    if (ix >= 0x7ff00000)
        return x - x;
    double y[2];
    const int n = reduceByHalfPi (x, y);
    // cos(y + n pi/2) cycles through cos y, -sin y, -cos y and sin y. For example, x = -2 gives n
    // = -1 and n & 3 = 3, so the result is sin(-0.4292) ≈ -0.416 = cos(-2).
    switch (n & 3)
    {
        case 0:
            return kernelCos (y[0], y[1]);
        case 1:
            return -kernelSin (y[0], y[1], 1);
        case 2:
            return -kernelCos (y[0], y[1]);
        default:
            return kernelSin (y[0], y[1], 1);
    }
}

double atan (double x) noexcept
{
    // atanhi[i] + atanlo[i] is atan at the points the reduction below centres on: 0.5, 1, 1.5 and
    // infinity, the last being pi/2. The low parts carry the bits the high parts cannot hold.
    constexpr double atanhi[] = { 4.63647609000806093515e-01, 7.85398163397448278999e-01, 9.82793723247329054082e-01,
                                  1.57079632679489655800e+00 };
    constexpr double atanlo[] = { 2.26987774529616870924e-17, 3.06161699786838301793e-17, 1.39033110312309984516e-17,
                                  6.12323399573676603587e-17 };
    // Coefficients of the odd series atan t = t - t (aT[0] t^2 + aT[1] t^4 + ...), valid for the
    // small |t| left after reduction.
    constexpr double aT[] = {
        3.33333333333329318027e-01,
        -1.99999999998764832476e-01,
        1.42857142725034663711e-01,
        -1.11111104054623557880e-01,
        9.09088713343650656196e-02,
        -7.69187620504482999495e-02,
        6.66107313738753120669e-02,
        -5.83357013379057348645e-02,
        4.97687799461593236017e-02,
        -3.65315727442169155270e-02,
        1.62858201153657823623e-02,
    };
    std::uint32_t ix = highWord (x);
    const std::uint32_t sign = ix >> 31;
    ix &= 0x7fffffff;
    // Beyond 2^66, atan x is pi/2 to double precision. Adding 2^-120 leaves the value unchanged
    // but raises the inexact flag.
    if (ix >= 0x44100000) // |x| >= 2^66
    {
        if (std::isnan (x))
            return x;
        const double z = atanhi[3] + static_cast<double> (0x1p-120f);
        return sign != 0 ? -z : z;
    }
    int id;
    // |x| < 0.4375 needs no reduction; id = -1 marks this.
    if (ix < 0x3fdc0000) // |x| < 0.4375
    {
        if (ix < 0x3e400000) // |x| < 2^-27
            return x;
        id = -1;
    }
    else
    {
        x = std::fabs (x);
        if (ix < 0x3ff30000) // |x| < 1.1875
        {
            if (ix < 0x3fe60000) // 7/16 <= |x| < 11/16
            {
                id = 0;
                // Subtraction formula for tan: atan x = atan(0.5) + atan((x - 0.5)/(1 + 0.5 x)),
                // the fraction written as (2x - 1)/(2 + x).
                x = (2.0 * x - 1.0) / (2.0 + x);
            }
            else // 11/16 <= |x| < 19/16
            {
                id = 1;
                // atan x = pi/4 + atan((x - 1)/(x + 1)).
                x = (x - 1.0) / (x + 1.0);
            }
        }
        else if (ix < 0x40038000) // |x| < 2.4375
        {
            id = 2;
            // atan x = atan(1.5) + atan((x - 1.5)/(1 + 1.5 x)).
            x = (x - 1.5) / (1.0 + 1.5 * x);
        }
        else // 2.4375 <= |x| < 2^66
        {
            id = 3;
            // For large |x|, atan x = pi/2 + atan(-1/x), and |-1/x| < 0.41.
            x = -1.0 / x;
        }
    }
    double z = x * x;
    const double w = z * z;
    // The odd and even terms of the sum of aT[i] z^(i + 1).
    const double s1 = z * (aT[0] + w * (aT[2] + w * (aT[4] + w * (aT[6] + w * (aT[8] + w * aT[10])))));
    const double s2 = w * (aT[1] + w * (aT[3] + w * (aT[5] + w * (aT[7] + w * aT[9]))));
    if (id < 0)
        return x - x * (s1 + s2);
    const auto j = static_cast<std::size_t> (id);
    // The sum is atanhi + atanlo + x - x (s1 + s2), grouped so the small atanlo enters before
    // atanhi. For example, x = 1 gives id = 1 and reduced x = 0, so the result is exactly
    // atanhi[1] + atanlo[1] ≈ pi/4.
    z = atanhi[j] - (x * (s1 + s2) - atanlo[j] - x);
    return sign != 0 ? -z : z;
}

double atan2 (double y, double x) noexcept
{
    constexpr double pi = 3.1415926535897931160E+00, pi_lo = 1.2246467991473531772E-16;
    // Any NaN operand gives NaN through the addition.
    if (std::isnan (x) || std::isnan (y))
        return x + y;
    std::uint32_t ix = highWord (x), iy = highWord (y);
    const std::uint32_t lx = lowWord (x), ly = lowWord (y);
    // Both words are checked, so only exactly 1.0 takes this path. atan2(y, 1) equals atan y.
    if (((ix - 0x3ff00000) | lx) == 0) // x = 1
        return atan (y);
    // Bit 0 is the sign of y and bit 1 the sign of x, shifted down from bit 31 of the high word.
    // Cases 0 to 3 are then (+,+), (-y, +x), (+y, -x) and (-,-).
    const std::uint32_t m = ((iy >> 31) & 1) | ((ix >> 30) & 2); // 2 sign(x) + sign(y)
    ix &= 0x7fffffff;
    iy &= 0x7fffffff;

    // y = ±0. Non-negative x returns y itself, keeping the sign of the zero, and negative x
    // returns ±pi by the sign of y.
    if ((iy | ly) == 0) // y = 0
    {
        switch (m)
        {
            case 0:
            case 1:
                return y;
            case 2:
                return pi;
            default:
                return -pi;
        }
    }
    // x = ±0 with y nonzero gives ±pi/2 by the sign of y.
    if ((ix | lx) == 0) // x = 0
        return (m & 1) != 0 ? -pi / 2 : pi / 2;
    // Infinite x. If y is also infinite the result is an odd multiple of pi/4. Otherwise it is ±0
    // for x = +inf and ±pi for x = -inf, with the sign taken from y.
    if (ix == 0x7ff00000) // x infinite
    {
        if (iy == 0x7ff00000)
        {
            switch (m)
            {
                case 0:
                    return pi / 4;
                case 1:
                    return -pi / 4;
                case 2:
                    return 3 * pi / 4;
                default:
                    return -3 * pi / 4;
            }
        }
        switch (m)
        {
            case 0:
                return 0.0;
            case 1:
                return -0.0;
            case 2:
                return pi;
            default:
                return -pi;
        }
    }
    // An exponent gap above 64 in the high words, or an infinite y, leaves the quotient so large
    // that the angle is ±pi/2 to double precision.
    if (ix + (64u << 20) < iy || iy == 0x7ff00000) // |y / x| > 2^64
        return (m & 1) != 0 ? -pi / 2 : pi / 2;
    double z;
    // When x is negative and |y/x| < 2^-64, z = 0 gives ±pi exactly through the pi_lo correction
    // below, instead of an atan of a quotient that may underflow.
    if ((m & 2) != 0 && iy + (64u << 20) < ix) // |y / x| < 2^-64, x < 0
        z = 0;
    else
        z = atan (std::fabs (y / x));
    // Mirrors the first-quadrant angle z into the quadrant chosen by m. pi - z is computed as pi -
    // (z - pi_lo), so the part of pi beyond its double is kept. For example, atan2(1, -1) has m =
    // 2 and gives pi - pi/4 = 3 pi/4.
    switch (m)
    {
        case 0:
            return z;
        case 1:
            return -z;
        case 2:
            return pi - (z - pi_lo);
        default:
            return (z - pi_lo) - pi;
    }
}

double expm1 (double x) noexcept
{
    // Above o_threshold, e^x exceeds the largest double.
    constexpr double o_threshold = 7.09782712893383973096e+02;
    constexpr double ln2_hi = 6.93147180369123816490e-01, ln2_lo = 1.90821492927058770002e-10;
    constexpr double invln2 = 1.44269504088896338700e+00;
    constexpr double Q1 = -3.33333333333331316428e-02, Q2 = 1.58730158725481460165e-03,
                     Q3 = -7.93650757867487942473e-05, Q4 = 4.00821782732936239552e-06,
                     Q5 = -2.01099218183624371326e-07;

    const std::uint32_t hx = highWord (x) & 0x7fffffff;
    const bool negative = (bitsOf (x) >> 63) != 0;
    // At 56 ln2 or more in magnitude, e^x is either below 2^-56, so the result rounds to -1 for
    // negative x, or so large that it either overflows or is handled by the general path. x *
    // 2^1023 turns large x into +inf with the overflow flag.
    if (hx >= 0x4043687A) // |x| >= 56 ln2
    {
        if (std::isnan (x))
            return x;
        if (negative)
            return -1;
        if (x > o_threshold)
            return x * 0x1p1023;
    }

    double hi, lo, c = 0.0;
    int k;
    // Reduces x = k ln2 + r with r = hi - lo. c keeps the rounding error of hi - lo, so the later
    // steps see r beyond double precision.
    if (hx > 0x3fd62e42) // |x| > ln2 / 2
    {
        // Below 1.5 ln2 the nearest k is ±1, so the multiply is skipped.
        if (hx < 0x3FF0A2B2) // and |x| < 1.5 ln2
        {
            if (! negative)
            {
                hi = x - ln2_hi;
                lo = ln2_lo;
                k = 1;
            }
            else
            {
                hi = x + ln2_hi;
                lo = -ln2_lo;
                k = -1;
            }
        }
        else
        {
            // Rounds x/ln2 to the nearest integer by adding ±0.5 and truncating toward zero. For
            // example, x = 3 gives 4.33 + 0.5, so k = 4 and r = 3 - 4 ln2 ≈ 0.227.
            k = static_cast<int> (invln2 * x + (negative ? -0.5 : 0.5));
            const auto t = static_cast<double> (k);
            hi = x - t * ln2_hi; // exact
            lo = t * ln2_lo;
        }
        x = hi - lo;
        c = (hi - x) - lo;
    }
    else if (hx < 0x3c900000) // |x| < 2^-54
    {
        // Below 2^-54, x^2/2 is under half an ulp of x, so expm1 x rounds to x.
        return x;
    }
    else
    {
        k = 0;
    }

    // hxs = r^2/2. r1 is a rational approximation in r^2, and e then stands for the small
    // correction that, with hxs, gives e^r - 1 = r + hxs - r e.
    const double hfx = 0.5 * x;
    const double hxs = x * hfx;
    const double r1 = 1.0 + hxs * (Q1 + hxs * (Q2 + hxs * (Q3 + hxs * (Q4 + hxs * Q5))));
    const double t = 3.0 - r1 * hfx;
    double e = hxs * ((r1 - t) / (6.0 - x * t));
    // With k = 0 no scaling is needed: the result is x + hxs - x e, grouped as shown.
    if (k == 0)
        return x - (x * e - hxs);
    // Folds the reduction error c into the correction. x - e is then e^r - 1 for the reduced r.
    e = x * (e - c) - c;
    e -= hxs;
    // k = -1: e^x - 1 = e^r/2 - 1 = 0.5 (x - e) - 0.5, with x - e standing for e^r - 1.
    if (k == -1)
        return 0.5 * (x - e) - 0.5;
    // k = 1: 2 e^r - 1 = 1 + 2 (x - e). Below r = -0.25 it is written as -2 (e - (x + 0.5)), so
    // the 1 does not cancel most of the result.
    if (k == 1)
    {
        if (x < -0.25)
            return -2.0 * (e - (x + 0.5));
        return 1.0 + 2.0 * (x - e);
    }
    // 2^k built from exponent bits. For k = 1024 the field would become 0x7ff, so that case is
    // scaled by 2 * 2^1023 instead.
    const double twopk = doubleOf (static_cast<std::uint64_t> (0x3ff + k) << 52); // 2^k
    // For k <= -2 or k > 56, e^r 2^k is formed first and 1 subtracted at the end. In that range
    // one of the two terms is so much larger than the other that the final subtraction loses
    // nothing that matters.
    if (k < 0 || k > 56)
    {
        double y = x - e + 1.0;
        if (k == 1024)
            y = y * 2.0 * 0x1p1023;
        else
            y = y * twopk;
        return y - 1.0;
    }
    // 2^-k. For 2 <= k <= 56, subtracting 2^-k inside the bracket and multiplying by 2^k gives 2^k
    // e^r - 1 without the cancellation of a final -1.
    const double twomk = doubleOf (static_cast<std::uint64_t> (0x3ff - k) << 52); // 2^-k
    // Below k = 20, 1 - 2^-k is exact and is added as one term. From 20 on, 2^-k is small next to
    // x, so it goes with e instead.
    if (k < 20)
        return (x - e + (1 - twomk)) * twopk;
    return (x - (e + twomk) + 1) * twopk;
}

double hypot (double x, double y) noexcept
{
    // x^2 as hi + lo, exactly (Dekker's split into 26-bit halves).
    const auto square = [] (double& hi, double& lo, double v) noexcept
    {
        // Veltkamp's split: with 2^27 + 1, vh keeps the upper 26 bits of v and vl the rest, so
        // each partial product is exact. lo is then exactly v*v - hi, the rounding error of the
        // square.
        constexpr double split = 0x1p27 + 1;
        const double vc = v * split;
        const double vh = v - vc + vc;
        const double vl = v - vh;
        hi = v * v;
        lo = vh * vh - hi + 2 * vh * vl + vl * vl;
    };
    // Clearing the sign gives |x| and |y| as bit patterns. For non-negative doubles these order
    // the same way as the values, so the swap leaves ux as the larger magnitude.
    std::uint64_t ux = bitsOf (x) & (~0ull >> 1), uy = bitsOf (y) & (~0ull >> 1);
    if (ux < uy)
    {
        const std::uint64_t ut = ux;
        ux = uy;
        uy = ut;
    }
    const auto ex = static_cast<int> (ux >> 52), ey = static_cast<int> (uy >> 52);
    x = doubleOf (ux);
    y = doubleOf (uy);
    // The smaller operand is infinite or NaN. Its bits are at least those of infinity, so the
    // larger is inf or NaN too. An infinite y is returned even when x is NaN; a NaN y means x is
    // NaN as well.
    if (ey == 0x7ff) // hypot(inf, nan) = inf
        return y;
    // The larger operand is inf or NaN, or y is 0, so the result is |x|.
    if (ex == 0x7ff || uy == 0)
        return x;
    // With exponents more than 64 apart, y^2 is far below x^2's last bit, and x + y gives the
    // rounded result directly.
    if (ex - ey > 64)
        return x + y;
    double z = 1;
    // From 2^511 up, the squares would overflow; below 2^-450 for the smaller operand, its square
    // would underflow. Scaling both by 2^-700 or 2^700 and multiplying back by z is exact for
    // normal operands.
    if (ex > 0x3ff + 510)
    {
        z = 0x1p700;
        x *= 0x1p-700;
        y *= 0x1p-700;
    }
    else if (ey < 0x3ff - 450)
    {
        z = 0x1p-700;
        x *= 0x1p700;
        y *= 0x1p700;
    }
    double hx, lx, hy, ly;
    square (hx, lx, x);
    square (hy, ly, y);
    // The exact squares are summed with the smallest parts first, so their errors fall below hx's
    // last bit. The square root is then scaled back by z.
    return z * std::sqrt (ly + lx + hy + hx);
}

} // namespace squalion::maths
