// The contexts the public-API harnesses run on, one per format (and one decoder for any), made
// once for the fuzzer's whole run as a program that codes many inputs keeps them.
#pragma once

#include <vornic.h>

namespace vornic::fuzz {

inline vornic_encoder* encoderFor(vornic_format f) {
    static vornic_encoder* const e6 = vornic_encoder_create(VORNIC_FORMAT_6V);
    static vornic_encoder* const e8 = vornic_encoder_create(VORNIC_FORMAT_8V);
    return f == VORNIC_FORMAT_6V ? e6 : e8;
}

inline vornic_decoder* decoderFor(vornic_format f) {
    static vornic_decoder* const d6 = vornic_decoder_create(VORNIC_FORMAT_6V);
    static vornic_decoder* const d8 = vornic_decoder_create(VORNIC_FORMAT_8V);
    static vornic_decoder* const any = vornic_decoder_create(VORNIC_FORMAT_ANY);
    return f == VORNIC_FORMAT_6V ? d6 : f == VORNIC_FORMAT_8V ? d8 : any;
}

}  // namespace vornic::fuzz
