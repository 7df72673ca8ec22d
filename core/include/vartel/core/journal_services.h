#pragma once
// What progress sharing and the mastery figure call of the learning-journal logic: the
// journal record, days and their summaries, the catch-up decisions over `Etat`, the
// mastery figure of this device, and the two values of the service headers.
#include "vartel/core/journal.h"       // JournalEntry
#include "vartel/core/resume_jour.h"   // journal_days, has_day_in_range, sync_state_for,
                                       // unsent_days, pending_days, all_days_sent,
                                       // day_summary, DaySummary, day_payload, UploadStatus,
                                       // classify_upload_status, record_upload_outcome, Etat
#include "vartel/core/statistiques.h"  // mastery_summary, MasterySummary
#include "vartel/core/transport.h"     // new_action_id, app_version
