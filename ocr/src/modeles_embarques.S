/* The models and dictionary travel inside the executable. */
    .section .rodata
    .balign 64
    .global vartel_modele_det_debut
    .global vartel_modele_det_fin
vartel_modele_det_debut:
    .incbin VARTEL_MODELE_DET
vartel_modele_det_fin:
    .balign 64
    .global vartel_modele_rec_debut
    .global vartel_modele_rec_fin
vartel_modele_rec_debut:
    .incbin VARTEL_MODELE_REC
vartel_modele_rec_fin:
    .balign 64
    .global vartel_dictionnaire_debut
    .global vartel_dictionnaire_fin
vartel_dictionnaire_debut:
    .incbin VARTEL_DICTIONNAIRE
vartel_dictionnaire_fin:
    .section .note.GNU-stack,"",@progbits
