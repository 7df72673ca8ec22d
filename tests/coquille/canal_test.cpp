/*
 * Exercises the two halves of a channel: delivery order, how each side learns that the other is
 * gone, and use across threads. A receive gives a value or an error, Vide while a sender still
 * exists, Deconnecte once the last one is gone and the queue is drained. A half is dropped by
 * moving it into a local that dies at the end of its inner block.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>
#include <thread>

#include "vartel/base/canal.h"

namespace {

using namespace vartel;
using namespace std::chrono_literals;

TEST(Canal, LivreDansLOrdreEtDitVidePuisDeconnecte) {
  auto [envoi, reception] = canal<std::string>();
  EXPECT_TRUE(envoi.envoyer("un"));
  EXPECT_TRUE(envoi.envoyer("deux"));
  EXPECT_EQ(*reception.essayer_recevoir(), "un");
  EXPECT_EQ(*reception.essayer_recevoir(), "deux");
  EXPECT_EQ(reception.essayer_recevoir().erreur(), ErreurReception::Vide);
  {
    auto copie = envoi;
    { auto fin = std::move(envoi); }
    EXPECT_EQ(reception.essayer_recevoir().erreur(), ErreurReception::Vide);  // one sender left
    copie.envoyer("trois");
  }
  // What was sent before the last sender left is still delivered.
  EXPECT_EQ(*reception.essayer_recevoir(), "trois");
  EXPECT_EQ(reception.essayer_recevoir().erreur(), ErreurReception::Deconnecte);
}

TEST(Canal, EmetteurApprendQueLeRecepteurEstParti) {
  auto [envoi, reception] = canal<int>();
  EXPECT_TRUE(envoi.recepteur_present());
  { auto parti = std::move(reception); }
  EXPECT_FALSE(envoi.recepteur_present());
  EXPECT_FALSE(envoi.envoyer(1));
}

TEST(Canal, PlusieursProducteursRienNeSePerd) {
  auto [envoi, reception] = canal<int>();
  std::vector<std::thread> fils;
  // The threads get copies of the sender and the original is dropped after this loop; kept alive,
  // it would make the receive loop end on its 5 s timeout instead of Deconnecte.
  for (int t = 0; t < 4; ++t)
    fils.emplace_back([e = envoi, t]() mutable {
      for (int i = 0; i < 1000; ++i) e.envoyer(t * 1000 + i);
    });
  { auto fin = std::move(envoi); }
  std::set<int> recus;
  std::vector<int> dernier(4, -1);
  for (;;) {
    auto r = reception.recevoir_pendant(5s);
    if (!r.ok()) {
      EXPECT_EQ(r.erreur(), ErreurReception::Deconnecte);
      break;
    }
    // Thread t sends t * 1000 + i with i below 1000, so 2417 is thread 2's.
    int fil = *r / 1000;
    EXPECT_GT(*r, dernier[fil]);  // each producer's order is kept
    dernier[fil] = *r;
    recus.insert(*r);
  }
  for (auto& f : fils) f.join();
  EXPECT_EQ(recus.size(), 4000u);
}

TEST(Canal, AttenteReveilleeParUnEnvoi) {
  auto [envoi, reception] = canal<int>();
  std::thread fil([e = std::move(envoi)]() mutable {
    std::this_thread::sleep_for(50ms);
    e.envoyer(42);
  });
  EXPECT_EQ(*reception.recevoir_pendant(10s), 42);
  fil.join();
  // The thread held the only sender, so this ends by disconnection.
  EXPECT_EQ(reception.recevoir_pendant(10s).erreur(), ErreurReception::Deconnecte);
}

}  // namespace
