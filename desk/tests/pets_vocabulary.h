// A small vocabulary read into the running store for tests that tag pictures: the namespace "pets" with the
// tab Animals with the buttontab Dog (and its button Puppy) and the button Cat.
#pragma once

#include "cvmarkup/uris.h"
#include "cvstore/keyword_names.h"
#include "cvstore/namespaces.h"
#include "cvstore/xml_reader.h"

#include <cstdint>
#include <string>

namespace desktest {

struct PetKeywords {
    std::uint32_t root = 0, animals = 0, dog = 0, puppy = 0, cat = 0;
};

// The keywords, all 0 when the vocabulary was refused.
inline PetKeywords LoadPetsVocabulary() {
    char uri[300] = {};
    CvMarkup_MakeUri("john", "pets", 1, 0, uri, sizeof uri, 0);
    const std::string cv = CV_VOCABULARY_BASE "/c/v/in/cvinc/cv_01_001.cvtv";
    const std::string ncs = CV_VOCABULARY_BASE "/c/v/in/cvinc/cvncs_01_001.cvtv";
    std::string vocabulary = "<?xml version='1.0' encoding='UTF-8'?>\n<xml xmlns:cv='" + cv + "' xmlns:cvncs='" + ncs +
                             "'>\n<cv:namespace cv:prefix='pets' cv:uri='" + uri +
                             "' cv:compartment='cvmd'><cv:element cv:element_name='Animals' cvncs:buttontype='tab'>"
                             "<cv:element cv:element_name='Dog' cvncs:buttontype='buttontab'>"
                             "<cv:element cv:element_name='Puppy' cvncs:buttontype='button'></cv:element></cv:element>"
                             "<cv:element cv:element_name='Cat' cvncs:buttontype='button'></cv:element>"
                             "</cv:element></cv:namespace>\n</xml>\n";
    CV_ERROR_STRUCT_T errors{};
    const int read = CvDbE_ProcessXMLString(vocabulary.data(), nullptr, nullptr, 0, 3, u"pets", 0, 0, 0, &errors,
                                            nullptr, 0, 0, 0, 0, 0, nullptr, "en", nullptr, 1, 0, nullptr, 0, 0, 0, 0,
                                            0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr, 0, nullptr, 0);
    CvDbu_FreeErrorList(&errors);
    PetKeywords pets;
    if (read <= 0)
        return pets;
    pets.root = CvDbs_GetRoot(uri);
    pets.animals = CvDbE_LookUpKeyword("Animals", pets.root, 0, 0, 1);
    pets.dog = CvDbE_LookUpKeyword("Dog", pets.animals, 0, 0, 1);
    pets.puppy = CvDbE_LookUpKeyword("Puppy", pets.dog, 0, 0, 1);
    pets.cat = CvDbE_LookUpKeyword("Cat", pets.animals, 0, 0, 1);
    return pets;
}

} // namespace desktest
