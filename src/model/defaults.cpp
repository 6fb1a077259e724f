#include <cstring>

#include "model/model.h"

namespace tarno {

Model::Model() {
    setDefaults(*this);
}

void setDefaults(Model& m) {
    m.xnumber = m.ynumber = m.znumber = m.lnumber = 0;

    const double relax[7] = {0, 0.8, 0.8, 0.8, 0.2, 0.5, 0.5};
    const int sweeps[7] = {0, 1, 1, 1, 5, 1, 1};
    for (int n = 0; n < 7; ++n) {
        m.relax[n] = relax[n];
        m.sweeps[n] = sweeps[n];
        m.blockcorr[n] = m.sou[n] = m.corr[n] = 0;
        m.NormResidual[n] = m.MaxResidual[n] = 0.0;
    }
    for (int l = 0; l < 20; ++l) {
        m.gsize[l] = m.fallvelo[l] = m.inflow[l] = m.pointsource[l] = 0.0;
        for (int n = 0; n < 20; ++n) m.SedimentSample[n][l] = 0.0;
    }
    std::memset(m.zdistrib, 0, sizeof m.zdistrib);
    std::memset(m.initarray, 0, sizeof m.initarray);
    for (auto& r : m.IO) r = IORecord{};
    for (auto& r : m.MInit) r = MInitRecord{};
    for (auto& r : m.VolSource) r = VolSourceRecord{};
    std::memset(m.MWall, 0, sizeof m.MWall);
    std::memset(m.MBSkjot, 0, sizeof m.MBSkjot);
    std::memset(m.MBStart, 0, sizeof m.MBStart);
    std::memset(m.options, 0, sizeof m.options);
    std::memset(m.run, 0, sizeof m.run);
    std::memset(m.Title, 0, sizeof m.Title);

    // Run and iteration control.
    m.IterF2 = 1;
    m.debugging = 'N';
    m.iterGlobalMax = 10;
    m.FlagFastCoupling = 0;
    m.FastTolPressure = 0.01;
    m.FastTolMomentum = 0.1;
    m.FastRelaxPressure = 1.0;
    m.FastRelaxTurbulence = 0.8;
    m.IterSurface = 9000;
    m.convergence = 1e-6;
    m.GaussIter = 10;
    m.conti = 'N';
    m.simple = 'Y';
    m.lcray = 'Y';
    m.RelaxRhieChow = 1.0;
    m.TimeStep = 0.0;
    m.InitPres = 0.0;
    m.ArtDiff = 0.0;
    m.StressDiff = 0.0;
    m.EddyMult = 1.0;
    m.Schmidt = 1.0;
    m.iSurf = m.jSurf = m.kSurf = 0;
    m.surfaceReferenceGiven = false;
    m.surfaceSkipLogged = false;
    m.RelaxSurface = 1.0;
    m.ConvSurface = 0.01;

    // Geometry and hydraulics.
    m.FlagRoof = 1;
    m.FlagWall = 0;
    m.FlagWallAll = 1;
    m.XksWall = -2.0;
    m.manning = m.discharge = m.level = 0.0;
    m.initnumber = 0;
    m.SpecEnergy = 0;
    m.iblok1 = m.iblok2 = m.jblok1 = m.jblok2 = 0;
    m.SourDens = 0.0;
    m.IONo = m.MInitNo = m.VolSourceNo = m.MBNo = m.MWallNo = 0;
    m.Xkappa = 0.0;
    m.relaxVelocity = m.relaxPressure = m.relaxK = m.relaxEpsilon = 0.0;

    // Sediment.
    m.SedimentFormula = 'R';
    m.density = 2.65;
    m.shieldscoeff = 0.047;
    m.ConcFormCoeff = 0.015;
    m.ConcFormTstar = 1.5;
    m.ConcFormDstar = 0.3;
    m.SinReposeAngle = 1.0;
    m.MaxBedChange = 0.1;
    m.relax_morph = 0.8;
    m.iter_morph = 15;
    m.conv_morph = 0.02;
    m.i_pointsource = m.j_pointsource = m.k_pointsource = 0;
    m.i2_pointsource = m.j2_pointsource = m.k2_pointsource = 0;
    m.FlagBedslopeCorrection = m.FlagBedGradient = m.FlagBedPoros = m.FlagBlockBorder = 0;
    m.FlagInflowDirection = m.FlagZ0Small = m.FlagXCYC = m.FlagPlotVertical = 0;
    m.FlagLegacySediment = 0;
    m.FlagDiffNonVert = 1;
    m.FlagInZero = 1;

    // Plotting.
    m.graph = 'g';
    m.vgscale = m.cgscale = m.dgscale = m.kgscale = 1.0;
    m.xscale = m.yscale = m.zscale = 1.0;
    m.movex = m.movey = 0.0;
    m.xnode = m.ynode = m.znode = m.lnode = 0;
    m.VerHorPar = 0;
}

}  // namespace tarno
