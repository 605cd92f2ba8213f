// The document's tagging statistics: a ring of five-minute intervals, the session total of the intervals
// that left the ring, and the totals saved in the catalogue.
#include "document/corvanedoc.h"

#include "cvplatform/messages.h"
#include "cvstore/catalogue.h"

#include <algorithm>
#include <cstdint>

namespace {

constexpr int kSumRecord = 0;
constexpr int kSavedRecord = 1;
constexpr int kSessionRecord = 2;
constexpr int kFirstRingRecord = 3;
constexpr std::uint32_t kDefaultInterval = 300000;
constexpr int kDefaultRingSize = 12;

void AddCounts(CvTaggingStats &to, CvTaggingStats &from) {
    std::uint32_t *const sums[] = {&to.count13, &to.count4,  &to.count2,  &to.count3, &to.count5,
                                   &to.count6,  &to.count10, &to.count11, &to.count7};
    const std::uint32_t *const counts[] = {&from.count13, &from.count4,  &from.count2,  &from.count3, &from.count5,
                                           &from.count6,  &from.count10, &from.count11, &from.count7};
    for (std::size_t i = 0; i < std::size(sums); ++i)
        *sums[i] += *counts[i];
}

void ClearCounts(CvTaggingStats &record) {
    record.count13 = record.count4 = record.count2 = record.count3 = record.count5 = 0;
    record.count6 = record.count10 = record.count11 = record.count7 = 0;
}

} // namespace

void FillEmptyFieldsFromTemplate(std::vector<CvTaggingStats> *table, int index) {
    if (!table || table->empty())
        return;
    CvTaggingStats &sum = (*table)[kSumRecord];
    if (index == -1) {
        sum.elapsed = sum.start = sum.end = sum.time8 = sum.time9 = sum.time4 = 0;
        ClearCounts(sum);
        return;
    }
    if (index < 0 || static_cast<std::size_t>(index) >= table->size())
        return;
    CvTaggingStats &from = (*table)[static_cast<std::size_t>(index)];
    std::uint32_t *const times[] = {&sum.elapsed, &sum.start, &sum.end, &sum.time8, &sum.time9, &sum.time4};
    const std::uint32_t *const given[] = {&from.elapsed, &from.start, &from.end, &from.time8, &from.time9, &from.time4};
    for (std::size_t i = 0; i < std::size(times); ++i)
        if (*times[i] == 0)
            *times[i] = *given[i];
    AddCounts(sum, from);
}

void CCorvaneDoc::UpdateTaggingStatistics(int event) {
    UpdateTaggingStatisticsAt(event, static_cast<std::uint32_t>(GetMessageTime()));
}

void CCorvaneDoc::UpdateTaggingStatisticsAt(int event, std::uint32_t when) {
    if (when == 0)
        return;
    std::vector<CvTaggingStats> &table = m_TaggingStatistics;
    if (table.empty() || event == 1) {
        if (m_nTaggingStatisticsCount <= 0)
            m_nTaggingStatisticsCount = kDefaultRingSize;
        if (table.empty())
            table.assign(static_cast<std::size_t>(m_nTaggingStatisticsCount) + kFirstRingRecord, CvTaggingStats{});
        CvDbE_GetSavedStats(&table[kSavedRecord]);
        table[kSessionRecord].start = when;
        table[kFirstRingRecord].start = when;
        m_nTaggingStatisticsIndex = kFirstRingRecord;
        if (m_nTaggingStatisticsInterval == 0)
            m_nTaggingStatisticsInterval = kDefaultInterval;
    }
    CvTaggingStats *current = &table[static_cast<std::size_t>(m_nTaggingStatisticsIndex)];
    if (when - current->start > m_nTaggingStatisticsInterval) {
        // The interval is over: the ring moves on, and the record it reuses hands its counts to the
        // session total.
        current->end = when;
        const int last = static_cast<int>(table.size()) - 1;
        m_nTaggingStatisticsIndex =
            m_nTaggingStatisticsIndex >= last ? kFirstRingRecord : m_nTaggingStatisticsIndex + 1;
        current = &table[static_cast<std::size_t>(m_nTaggingStatisticsIndex)];
        current->start = when;
        AddCounts(table[kSessionRecord], *current);
        ClearCounts(*current);
    }
    switch (event) {
    case 2:
        ++current->count2;
        break;
    case 3:
        ++current->count3;
        break;
    case 4:
        ++current->count4;
        current->time4 = when;
        break;
    case 5:
        ++current->count5;
        break;
    case 6:
        ++current->count6;
        break;
    case 7:
        ++current->count7;
        break;
    case 8:
        current->time8 = when;
        break;
    case 9:
        current->time9 = when;
        break;
    case 10:
        ++current->count10;
        break;
    case 11:
        ++current->count11;
        break;
    case 13:
        ++current->count13;
        break;
    default:
        break;
    }
}

void CCorvaneDoc::SumTaggingStatistics(int kind) {
    SumTaggingStatisticsAt(kind, static_cast<std::uint32_t>(GetMessageTime()));
}

void CCorvaneDoc::SumTaggingStatisticsAt(int kind, std::uint32_t when) {
    if (m_TaggingStatistics.empty())
        return;
    FillEmptyFieldsFromTemplate(&m_TaggingStatistics, -1);
    if (kind == 4)
        FillEmptyFieldsFromTemplate(&m_TaggingStatistics, kSavedRecord);
    if (kind == 3 || kind == 4)
        FillEmptyFieldsFromTemplate(&m_TaggingStatistics, kSessionRecord);
    for (int i = kFirstRingRecord; i < static_cast<int>(m_TaggingStatistics.size()); ++i)
        FillEmptyFieldsFromTemplate(&m_TaggingStatistics, i);
    CvTaggingStats &sum = m_TaggingStatistics[kSumRecord];
    sum.elapsed = when - sum.start;
}
