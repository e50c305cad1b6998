/* The language detector's model (detector_model.bin) as constant bytes. */
    .section .rodata
    .balign 16
    .globl olix_detector_model
    .globl olix_detector_model_end
olix_detector_model:
    .incbin OLIX_DETECTOR_MODEL
olix_detector_model_end:
    .section .note.GNU-stack,"",@progbits
